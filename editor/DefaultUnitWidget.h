#pragma once
// Where the canvas finds the default unit widget and its input and output unit variants.
#include "editor/UnitWidgets.h"
