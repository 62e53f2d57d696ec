/* The string table: the file names of this library and its companions, without their suffixes. The resource
   compiler reads this file too, so it holds nothing but macros. */
#pragma once

#define QK_IDS_TRANSPORT 65530
#define QK_IDS_LIBRARY 65531
#define QK_IDS_CONFIGURATION 65532

/* English and Traditional Chinese. */
#define QK_TRANSPORT_FILE "TZC00001"
#define QK_LIBRARY_FILE "TZA00001"
#define QK_CONFIGURATION_FILE "TZCFG00001"

/* Simplified Chinese. */
#define QK_TRANSPORT_FILE_ZH_CN "TZC30517"
#define QK_LIBRARY_FILE_ZH_CN "TZA30517"
#define QK_CONFIGURATION_FILE_ZH_CN "TZCFG30517"
