// Compiled only by the layering test, which expects it to fail: the model sits below the shell
// and must not see its headers.
#include "app/shell/options.h"
