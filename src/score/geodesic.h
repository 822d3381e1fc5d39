// Distances on the WGS84 ellipsoid, and the positions in space the search for a flight's score
// bounds them with.
#pragma once

namespace score {

// WGS84: equatorial radius and flattening.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;

// Length in metres of the shortest path on the ellipsoid between two positions in degrees
// (north and east positive), by Vincenty's inverse method, iterated until the longitude on
// the auxiliary sphere moves by less than 1e-7 rad. Where the iteration does not settle (points
// almost opposite on the globe, never two fixes of one flight) the distance is taken on the
// sphere of the mean radius instead, so every pair gets a finite figure.
double wgs84_distance_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg);

// A position as a point of the ellipsoid's surface in earth-centred coordinates, in metres.
struct ecef {
  double x, y, z;
};
ecef to_ecef(double lat_deg, double lon_deg);

}  // namespace score
