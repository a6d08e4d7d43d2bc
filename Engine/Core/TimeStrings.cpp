/*
 * Fills a per-thread record from the Win32 local clock, narrowing each field to a 16-bit integer.
 * Both strings are formatted from that record with snprintf into a zeroed 256-byte buffer.
 */
#include "Core/TimeStrings.h"

#include <cstdio>

#include "Platform/Win32/Win32Time.h"

namespace Zel {
namespace {
// Trivially destructible on purpose: a thread-local with a destructor would keep the library
// loaded after dlclose.
thread_local LocalTimeFields t_fields;
}  // namespace

const LocalTimeFields* GetLocalTimeFields() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // wYear (e.g. 2024) and the smaller fields all fit in 16 bits, so these casts keep their
    // values.
    t_fields.year = static_cast<std::int16_t>(now.wYear);
    t_fields.month = static_cast<std::int16_t>(now.wMonth);
    t_fields.day = static_cast<std::int16_t>(now.wDay);
    t_fields.hour = static_cast<std::int16_t>(now.wHour);
    t_fields.minute = static_cast<std::int16_t>(now.wMinute);
    t_fields.second = static_cast<std::int16_t>(now.wSecond);
    return &t_fields;
}

std::string GetTimeString() {
    const LocalTimeFields* f = GetLocalTimeFields();
    char buffer[256] = {};
    std::snprintf(buffer, sizeof buffer, "%d_%d_%d", f->hour, f->minute, f->second);
    return buffer;
}

std::string GetDateTimeString() {
    const LocalTimeFields* f = GetLocalTimeFields();
    char buffer[256] = {};
    std::snprintf(buffer, sizeof buffer, "%d_%d_%d_%d_%d_%d", f->year, f->month, f->day, f->hour,
                  f->minute, f->second);
    return buffer;
}

}  // namespace Zel
