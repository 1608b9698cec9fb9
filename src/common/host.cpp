#include "common/host.h"
