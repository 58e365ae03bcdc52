/* The alarm time file: the one thing Vigilo and its wake-alarm plugin share.
 * Vigilo writes it before standby; the plugin reads it at every start.
 *
 * Exactly 4 ASCII bytes: the hour (00 to 23, or 24 with minute 00, the
 * midnight form) then the minute (00 to 59), two decimal digits each, with no
 * separator, terminator or line end. */
#ifndef VIGILO_ALARMTIMEFILE_H
#define VIGILO_ALARMTIMEFILE_H

#define ALARM_TIME_FILE "ms0:/seplugins/VGPoweroffSupport.Qor"
/* Bytes of each field, the hour's and the minute's. */
#define ALARM_TIME_FIELD_BYTES 2

#endif
