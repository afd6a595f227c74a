// The log call that the bridge makes on Android, for the desktop. Lines go to standard error, those of debug priority
// only when WIDECAPTURE_DEBUG is set in the environment.
#pragma once

enum { ANDROID_LOG_DEBUG = 3, ANDROID_LOG_INFO };

[[gnu::format(printf, 3, 4)]] int __android_log_print(int priority, const char* tag, const char* format, ...);
