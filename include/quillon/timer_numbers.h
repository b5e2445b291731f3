/* The timer module's numbers, read by hosted programs (through timer.h) and by the
 * runtime alike. */
#ifndef QUILLON_TIMER_NUMBERS_H
#define QUILLON_TIMER_NUMBERS_H

/* The extension "qmoHighResTimer": one entry, uint64_t (*)(void), the system's clock in
 * nanoseconds. */
#define QMO_HIGHRESTIMER_EXT_NAME "qmoHighResTimer"

#endif
