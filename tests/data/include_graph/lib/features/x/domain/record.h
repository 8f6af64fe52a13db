#pragma once

#include "core/settings/holder.h"
