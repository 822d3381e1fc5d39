/*
 * Defines the settings object, holding its start values until something writes it.
 */
#include "data/settings.h"

data_settings settings;
