/* The timer module's numbers, read by hosted programs (through timer.h) and by the
 * runtime alike. */
#ifndef QUILLON_TIMER_NUMBERS_H
#define QUILLON_TIMER_NUMBERS_H

/* The extension "qmoHighResTimer": one entry, the system's clock in nanoseconds (the
 * table qmoHighResTimerExt of timer.h). */
#define QMO_HIGHRESTIMER_EXT_NAME "qmoHighResTimer"
#define QMO_HIGHRESTIMER_EXT_HASH 0x81A770DDu

#endif
