/*
 * Scales nominal delays by one process-wide atomic factor: at 0.1, 300 ms becomes 30; negative
 * factors become 0.
 */
#include "core/dispatch/Timing.h"

#include <atomic>
#include <cmath>

namespace {
std::atomic<double> g_scale{1.0};
}

int Timing::ms(int nominal)
{
    const double v = nominal * g_scale.load();
    return v <= 0 ? 0 : int(std::lround(v));
}

double Timing::scale()
{
    return g_scale.load();
}

void Timing::setScale(double factor)
{
    g_scale.store(factor < 0 ? 0 : factor);
}
