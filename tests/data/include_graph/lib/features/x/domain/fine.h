#pragma once

#include "summary/mail_summary.h"
#include "shared/domain/plain.h"
