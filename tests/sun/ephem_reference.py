#!/usr/bin/python3
# Reference sun positions and sun times from PyEphem (VSOP87 with nutation, aberration and
# topocentric parallax), one case a line:
#   pos LAT LON YYYY MM DD HH MM UTC_OFFSET AZIMUTH ELEVATION
#   day LAT LON YYYY MM DD UTC_OFFSET SUNRISE_MIN SUNSET_MIN   (local minutes, or - for none)
# Pressure 0 turns refraction off: the elevations are geometric.
import datetime
import sys

try:
    import ephem
except ImportError:
    sys.exit(77)

PLACES = [(0.0, -78.5, -5), (47.5, 19.04, 1), (60.0, 24.94, 2), (-35.0, 149.1, 10)]
DATES = [(2027, 3, 20), (2027, 6, 21), (2027, 9, 23), (2027, 12, 21)]
HOURS = [(7, 0), (10, 0), (12, 30), (15, 0), (18, 0)]


def observer(lat, lon):
    o = ephem.Observer()
    o.lat, o.lon = str(lat), str(lon)
    o.elevation = 0
    o.pressure = 0
    return o


def utc(y, m, d, hh, mm, offset):
    t = datetime.datetime(y, m, d, hh, mm) - datetime.timedelta(hours=offset)
    return ephem.Date(t)


for lat, lon, off in PLACES:
    for y, m, d in DATES:
        for hh, mm in HOURS:
            o = observer(lat, lon)
            o.date = utc(y, m, d, hh, mm, off)
            s = ephem.Sun(o)
            print("pos %g %g %d %d %d %d %d %g %.6f %.6f" % (
                lat, lon, y, m, d, hh, mm, off, float(s.az) * 180 / ephem.pi, float(s.alt) * 180 / ephem.pi))
        o = observer(lat, lon)
        o.horizon = "-0:50"
        midnight = utc(y, m, d, 0, 0, off)

        def local_minutes(event):
            try:
                o.date = midnight
                t = event(ephem.Sun(), use_center=True)
            except (ephem.AlwaysUpError, ephem.NeverUpError):
                return "-"
            minutes = (t - midnight) * 1440.0
            return "%.3f" % minutes if minutes < 1440 else "-"

        print("day %g %g %d %d %d %g %s %s" % (lat, lon, y, m, d, off, local_minutes(o.next_rising),
                                                local_minutes(o.next_setting)))
