// The female pinch configuration a host loads through its configuration proxy, written into the
// working directory: a master file "pinch/f_pinch.xml" naming one operations file that holds the
// operations given (the text inside its "PINCHOPS" root).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "Interface/IGlobalConfigProxy.h"

namespace ZelTest {

inline bool LoadFemalePinch(ZelI::IGlobalConfigProxy& proxy, const std::string& ops) {
    std::filesystem::create_directories("pinch");
    std::ofstream("pinch/f_pinch.xml", std::ios::binary)
        << "<pinchfiles><file>ops.xml</file></pinchfiles>";
    std::ofstream("pinch/ops.xml", std::ios::binary) << "<PINCHOPS>" + ops + "</PINCHOPS>";
    return proxy.LoadPinchConfig(false, "pinch/f_pinch.xml");
}

}  // namespace ZelTest
