"""HDR planes into an SDR picture, in double precision, from the formulas.

The tests' own statement of the pipeline of docs/hdr.md, for the scripts
that hold the program's pictures to it (hdr_check.py): Y'CbCr to R'G'B'
with the matrix's real-number factors (chroma placed by its siting and
interpolated linearly where asked), PQ's EOTF or HLG's inverse OETF and
BT.2100's OOTF, BT.2390's EETF on the largest component in PQ code, the
primaries through XYZ, the sRGB curve. Nothing here comes from the
program.
"""
import numpy

# SMPTE ST 2084.
M1 = 2610 / 16384
M2 = 2523 / 4096 * 128
C1 = 3424 / 4096
C2 = 2413 / 4096 * 32
C3 = 2392 / 4096 * 32
# ARIB STD-B67 / BT.2100 HLG.
HLG_A = 0.17883277
HLG_B = 1 - 4 * HLG_A
HLG_C = 0.5 - HLG_A * numpy.log(4 * HLG_A)
BT2020_WEIGHTS = (0.2627, 0.6780, 0.0593)

# Kr, Kb.
MATRICES = {"bt601": (0.299, 0.114), "bt709": (0.2126, 0.0722),
            "bt2020": (0.2627, 0.0593)}
# Red, green, blue chromaticities; D65 white for all.
PRIMARIES = {"bt709": ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06)),
             "bt2020": ((0.708, 0.292), (0.170, 0.797), (0.131, 0.046)),
             "p3": ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060))}
D65 = (0.3127, 0.3290)
# Where chroma samples sit, in halves of a luma sample from their block's
# top-left luma sample: across, down.
SITINGS = {"left": (0, 1), "center": (1, 1), "topleft": (0, 0),
           "top": (1, 0), "bottomleft": (0, 2), "bottom": (1, 2)}


def pq_to_light(code):
    """cd/m² of PQ code values."""
    p = numpy.power(numpy.clip(code, 0, 1), 1 / M2)
    return 10000 * numpy.power(numpy.maximum(p - C1, 0) / (C2 - C3 * p),
                               1 / M1)


def pq_of_light(light):
    y = numpy.power(numpy.maximum(light, 0) / 10000, M1)
    return numpy.power((C1 + C2 * y) / (1 + C3 * y), M2)


def hlg_to_scene(code):
    code = numpy.asarray(code, dtype=float)
    high = (numpy.exp((numpy.maximum(code, 0.5) - HLG_C) / HLG_A) + HLG_B) / 12
    return numpy.where(code <= 0.5, code * code / 3, high)


def srgb(linear):
    power = 1.055 * numpy.power(numpy.maximum(linear, 0.0031308), 1 / 2.4)
    return numpy.where(linear <= 0.0031308, 12.92 * linear, power - 0.055)


def rgb_to_xyz(primaries):
    columns = numpy.array([[x / y, 1.0, (1 - x - y) / y]
                           for x, y in primaries]).T
    wx, wy = D65
    white = numpy.array([wx / wy, 1.0, (1 - wx - wy) / wy])
    return columns * numpy.linalg.solve(columns, white)


def gamut_to_bt709(primaries):
    return numpy.linalg.inv(rgb_to_xyz(PRIMARIES["bt709"])) @ rgb_to_xyz(
        PRIMARIES[primaries])


def upsample(plane, factor, halves, size, bilinear):
    """A chroma plane's samples at each of `size` luma places along axis 0:
    the sample of the pixel's block, or the two nearest, weighted by
    nearness (the edge sample standing for those beyond the plane)."""
    places = numpy.arange(size)
    if factor == 1:
        return plane[places]
    if not bilinear:
        return plane[places // 2]
    # Sample j sits at luma place 2 j + halves / 2.
    where = (places - halves / 2) / 2
    below = numpy.floor(where).astype(int)
    weight = where - below
    last = plane.shape[0] - 1
    lo = plane[numpy.clip(below, 0, last)]
    hi = plane[numpy.clip(below + 1, 0, last)]
    shape = (-1,) + (1,) * (plane.ndim - 1)
    weight = weight.reshape(shape)
    return lo * (1 - weight) + hi * weight


def signal(y, u, v, bits, matrix="bt2020", studio=True, chroma=(2, 2),
           bilinear=False, siting="left"):
    """R'G'B' (0..1, shape H x W x 3) of planes of `bits`-bit samples; the
    chroma planes subsampled by chroma = (across, down)."""
    kr, kb = MATRICES[matrix]
    kg = 1 - kr - kb
    step = 2 ** (bits - 8)
    full = 2 ** bits - 1
    height, width = y.shape
    across, down = SITINGS[siting]
    planes = []
    for c in (u, v):
        c = c.astype(float)
        c = upsample(c, chroma[1], down, height, bilinear)
        c = upsample(c.T, chroma[0], across, width, bilinear).T
        centred = c - 2 ** (bits - 1)
        planes.append(centred / (224 * step if studio else full))
    cb, cr = planes
    luma = ((y - 16 * step) / (219 * step) if studio else y / full)
    r = luma + 2 * (1 - kr) * cr
    g = luma - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr
    b = luma + 2 * (1 - kb) * cb
    return numpy.clip(numpy.stack([r, g, b], axis=-1), 0, 1)


def picture(rgb, transfer="pq", tone="bt2390", peak=1000.0, white=203.0,
            primaries="bt2020", bits=8):
    """The picture's components before rounding, at `bits` (shape of rgb)."""
    if transfer == "pq":
        light = pq_to_light(rgb)
    else:
        scene = hlg_to_scene(rgb)
        ys = scene @ numpy.array(BT2020_WEIGHTS)
        gamma = 1.2 + 0.42 * numpy.log10(peak / 1000)
        gain = numpy.where(ys > 0,
                           peak * numpy.power(numpy.maximum(ys, 1e-300),
                                              gamma - 1), 0)
        light = scene * gain[..., None]
    if tone == "bt2390":
        largest = light.max(axis=-1)
        black = pq_of_light(0)
        source = pq_of_light(peak) - black
        max_lum = (pq_of_light(white) - black) / source
        # The knee within the spline's reach (the formula gives one below 0
        # for a target under a third of the source).
        ks = min(max(1.5 * max_lum - 0.5, 0.0), 1.0)
        e1 = numpy.minimum((pq_of_light(largest) - black) / source, 1)
        t = (e1 - ks) / (1 - ks) if ks < 1 else numpy.zeros_like(e1)
        spline = ((2 * t ** 3 - 3 * t ** 2 + 1) * ks
                  + (t ** 3 - 2 * t ** 2 + t) * (1 - ks)
                  + (-2 * t ** 3 + 3 * t ** 2) * max_lum)
        mapped = numpy.where(e1 > ks, spline, e1)
        to = pq_to_light(mapped * source + black)
        ratio = numpy.where(largest > 0, to / numpy.maximum(largest, 1e-300),
                            1)
        light = light * ratio[..., None]
    out = numpy.clip(light @ gamut_to_bt709(primaries).T, 0, white)
    return srgb(out / white) * (2 ** bits - 1)


def compare(got, want):
    """The largest difference from the model's unrounded components, the
    largest from its rounded ones, and the share that differ from those."""
    rounded = numpy.floor(want + 0.5)
    off = numpy.abs(got - rounded)
    return (float(numpy.abs(got - want).max()), int(off.max()),
            float((off > 0).mean()))
