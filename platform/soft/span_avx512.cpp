#include "platform/soft/state.h"
namespace softdev {
SpanFn spanFunctionAvx512(int shade, int blend, int depth, bool wide) { return spanFunctionAvx2(shade, blend, depth, wide); }
}
