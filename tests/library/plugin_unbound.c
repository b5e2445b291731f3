/* A library whose one function calls a function no library defines: it loads only
 * where functions are bound when they are first called. */
extern int quillonPluginNowhere(void);
int quillonPluginCallsNowhere(void) { return quillonPluginNowhere(); }
