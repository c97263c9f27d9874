#include "veltrane_shared/exceptions.h"
