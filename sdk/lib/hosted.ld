/* Layout of a hosted program: code from the link base, then (page aligned, so
 * that the code can be made read-only on its own) the initialised data, then the
 * zero-filled data. The image keeps this layout: data lies at code + code size. */
ENTRY(_qmo_start)
SECTIONS
{
  . = 0x10000;
  .text : {
    KEEP(*(.text.qmo_start))
    *(.text .text.*)
  }
  . = ALIGN(0x1000);
  qmo_sdk_code_end = .;
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    *(.data.rel.ro .data.rel.ro.*)
    *(.data .data.*)
  }
  .qmo_slots : { *(.qmo_slots .qmo_slots.*) }
  . = ALIGN(8);
  qmo_sdk_load_end = .;
  .bss : { *(.bss .bss.*) *(COMMON) }
  . = ALIGN(8);
  qmo_sdk_end = .;
  /* Kept only so that the packer sees them and refuses the program: nothing would
   * run constructors or destructors. */
  .init_array : { KEEP(*(.preinit_array .preinit_array.* .init_array .init_array.* .ctors .ctors.*)) }
  .fini_array : { KEEP(*(.fini_array .fini_array.* .dtors .dtors.*)) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
