#include "features/x/data/thing.h"
