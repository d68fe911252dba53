/*
 * Evaluates the exact solution of a damped spring's motion at a given time, with one formula for
 * each kind of damping, so a result does not depend on earlier calls or a step size.
 */
#include "core/base/spring.h"

#include <cmath>
#include <numbers>

namespace orvane {

SpringState springAt(const Spring& spring, double x0, double v0, double t) {
    // The floor keeps w0 finite for a zero or negative response.
    const double response = spring.response > 1e-6 ? spring.response : 1e-6;
    const double w0 = 2 * std::numbers::pi / response;
    const double zeta = spring.dampingFraction < 0 ? 0 : spring.dampingFraction;
    if (t <= 0) return {x0, v0};
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double a = x0;
        const double b = (v0 + zeta * w0 * x0) / wd;
        const double e = std::exp(-zeta * w0 * t);
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        const double x = e * (a * c + b * s);
        const double v = e * ((b * wd - zeta * w0 * a) * c - (a * wd + zeta * w0 * b) * s);
        return {x, v};
    }
    // wd and root would both be 0 here, and the other two formulas would divide by zero.
    if (zeta == 1) {
        const double b = v0 + w0 * x0;
        const double e = std::exp(-w0 * t);
        return {(x0 + b * t) * e, (b - w0 * (x0 + b * t)) * e};
    }
    const double root = w0 * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * w0 + root, r2 = -zeta * w0 - root;
    // c1 and c2 solve c1 + c2 = x0 and c1*r1 + c2*r2 = v0.
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    return {c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t),
            c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t)};
}

}  // namespace orvane
