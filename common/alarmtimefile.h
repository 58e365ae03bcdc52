/* The alarm time file: the one thing Vigilo and its wake-alarm plugin share.
 * Vigilo writes it before standby; the plugin reads it at every start, and
 * Vigilo at its first Alarm Setup.
 *
 * Exactly 4 ASCII bytes: the hour (00 to 23, or 24 with minute 00, the
 * midnight form) then the minute (00 to 59), two decimal digits each, with no
 * separator, terminator or line end. */
#ifndef VIGILO_ALARMTIMEFILE_H
#define VIGILO_ALARMTIMEFILE_H

#define ALARM_TIME_FILE "ms0:/seplugins/VGPoweroffSupport.Qor"
/* A new alarm time is written here first, in the same folder, and renamed
 * into place only once it is whole. Readers fall back to it when the stored
 * file is missing: power lost between the writer's remove and its rename
 * leaves only this one, and it is whole. */
#define ALARM_TIME_NEW_FILE "ms0:/seplugins/VGPoweroffSupport.new"
/* Bytes of each field, the hour's and the minute's. */
#define ALARM_TIME_FIELD_BYTES 2

#endif
