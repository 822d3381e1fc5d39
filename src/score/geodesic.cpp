/*
 * Measures distances on the WGS84 ellipsoid and turns positions into points in space. A distance
 * comes from an iteration for the longitude difference on an auxiliary sphere, followed by a
 * series that corrects the arc found there. A pair whose iteration does not settle is measured on
 * a plain sphere instead. Callers pass degrees; the formulas work in radians.
 */
#include "score/geodesic.h"

#include <cmath>
#include <numbers>

namespace score {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kMeanRadius = 6371008.8;

// Haversine formula, with angles in radians. Rounding can push h just past 1, where asin would
// give NaN, so it is held within 0 to 1.
double sphere_m(double phi1, double lambda1, double phi2, double lambda2) {
  const double s1 = std::sin((phi2 - phi1) / 2);
  const double s2 = std::sin((lambda2 - lambda1) / 2);
  const double h = s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2;
  return 2 * kMeanRadius * std::asin(std::sqrt(std::fmin(1.0, std::fmax(0.0, h))));
}

}  // namespace

double wgs84_distance_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) {
  constexpr double a = kWgs84A;
  constexpr double f = kWgs84F;
  constexpr double b = a * (1 - f);
  const double phi1 = lat1_deg * kRad;
  const double phi2 = lat2_deg * kRad;
  const double lambda1 = lon1_deg * kRad;
  const double lambda2 = lon2_deg * kRad;
  // The longitude difference taken the short way round, so the date line costs nothing.
  double L = std::remainder(lambda2 - lambda1, 2 * std::numbers::pi);

  // Reduced latitudes, from the geodetic latitude's tangent; at a pole the tangent is
  // infinite and the reduced latitude is the pole itself.
  const double u1 = std::atan((1 - f) * std::tan(phi1));
  const double u2 = std::atan((1 - f) * std::tan(phi2));
  const double sin_u1 = std::sin(u1), cos_u1 = std::cos(u1);
  const double sin_u2 = std::sin(u2), cos_u2 = std::cos(u2);

  // The first guess takes the longitude difference on the auxiliary sphere to be the true one;
  // each round corrects it for the flattening.
  double lambda = L;
  double sin_sigma = 0, cos_sigma = 1, sigma = 0, cos_sq_alpha = 1, cos_2sigma_m = 1;
  bool settled = false;
  for (int i = 0; i < 200; ++i) {
    const double sin_lambda = std::sin(lambda);
    const double cos_lambda = std::cos(lambda);
    const double t1 = cos_u2 * sin_lambda;
    const double t2 = cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_lambda;
    const double sin_sq_sigma = t1 * t1 + t2 * t2;
    if (sin_sq_sigma < 1e-30) return 0.0;  // the same position
    sin_sigma = std::sqrt(sin_sq_sigma);
    cos_sigma = sin_u1 * sin_u2 + cos_u1 * cos_u2 * cos_lambda;
    sigma = std::atan2(sin_sigma, cos_sigma);
    // The return above keeps sin_sigma above zero for this division.
    const double sin_alpha = cos_u1 * cos_u2 * sin_lambda / sin_sigma;
    cos_sq_alpha = 1 - sin_alpha * sin_alpha;
    // A path along the equator has cos_sq_alpha 0, and the quotient would be 0/0.
    cos_2sigma_m = cos_sq_alpha != 0 ? cos_sigma - 2 * sin_u1 * sin_u2 / cos_sq_alpha : 0;
    const double C = f / 16 * cos_sq_alpha * (4 + f * (4 - 3 * cos_sq_alpha));
    const double previous = lambda;
    lambda = L + (1 - C) * f * sin_alpha *
                     (sigma +
                      C * sin_sigma *
                          (cos_2sigma_m + C * cos_sigma * (-1 + 2 * cos_2sigma_m * cos_2sigma_m)));
    // Nearly opposite points can drive lambda past pi; leaving with settled still false selects
    // the sphere.
    if (!std::isfinite(lambda) || std::fabs(lambda) > std::numbers::pi) break;
    if (std::fabs(lambda - previous) <= 1e-7) {
      settled = true;
      break;
    }
  }
  if (!settled) return sphere_m(phi1, lambda1, phi2, lambda2);

  // Along the equator u_sq is 0, so A is 1, B is 0 and the result is b * sigma: one degree of
  // longitude gives about 111319.5 m.
  const double u_sq = cos_sq_alpha * (a * a - b * b) / (b * b);
  const double A = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)));
  const double B = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)));
  const double delta_sigma =
      B * sin_sigma *
      (cos_2sigma_m + B / 4 *
                          (cos_sigma * (-1 + 2 * cos_2sigma_m * cos_2sigma_m) -
                           B / 6 * cos_2sigma_m * (-3 + 4 * sin_sigma * sin_sigma) *
                               (-3 + 4 * cos_2sigma_m * cos_2sigma_m)));
  return b * A * (sigma - delta_sigma);
}

ecef to_ecef(double lat_deg, double lon_deg) {
  constexpr double e2 = kWgs84F * (2 - kWgs84F);
  const double phi = lat_deg * kRad;
  const double lambda = lon_deg * kRad;
  const double sin_phi = std::sin(phi);
  // n is the distance from the surface to the polar axis along the normal. The factor 1 - e2
  // flattens z: the equator lies 6378137 m from the centre, a pole about 6356752 m.
  const double n = kWgs84A / std::sqrt(1 - e2 * sin_phi * sin_phi);
  return {n * std::cos(phi) * std::cos(lambda), n * std::cos(phi) * std::sin(lambda),
          n * (1 - e2) * sin_phi};
}

}  // namespace score
