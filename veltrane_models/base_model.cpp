#include "veltrane_models/base_model.h"
