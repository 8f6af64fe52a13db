#pragma once

#include "core/storage/store.h"
