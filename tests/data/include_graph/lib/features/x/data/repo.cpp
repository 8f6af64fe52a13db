#include "core/storage/store.h"
#include "features/x/domain/record.h"
#include "features/x/data/thing.h"
