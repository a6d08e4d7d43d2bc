/*
 * Keeps the process's single adapter-information block, built on first request.
 */
#include "Device/AdapterInfoBlock.h"

namespace Zel {

AdapterInfoBlock& GetAdapterInfoBlock() {
    static AdapterInfoBlock block;
    return block;
}

}  // namespace Zel
