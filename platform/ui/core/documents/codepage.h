#pragma once

#include "platform/core/codepage.h"
