#pragma once
// The name its includers know for the writers' exact number text.
#include "pipeline/exact_text.h"
