# Independent reference for the image-processing engine, written with numpy and
# scipy.ndimage from the filters' definitions. Each input line is one JSON case:
#   {"op": name, "p": {parameters}, "bpp": 8|16|24|32, "signed": bool,
#    "m": header minimum, "M": header maximum, "mono1": bool, "w": width, "h": height,
#    "px": samples row by row, channels interleaved (1 or 3 channels)}
# Each output line holds the expected samples in the same layout.
import json
import sys

import numpy as np
from scipy import ndimage

BIG = 1e18


def windows_sum(a, r):
    k = np.ones((2 * r + 1, 2 * r + 1))
    s = ndimage.correlate(a, k, mode='constant', cval=0.0)
    n = ndimage.correlate(np.ones_like(a), k, mode='constant', cval=0.0)
    return s, n


def to_sample(v, lo, hi):
    return np.floor(np.clip(v, lo, hi))


def sliding_sorted(a, r):
    pad = np.pad(a, r, mode='constant', constant_values=np.nan)
    win = np.lib.stride_tricks.sliding_window_view(pad, (2 * r + 1, 2 * r + 1))
    win = win.reshape(a.shape[0], a.shape[1], -1)
    n = np.sum(~np.isnan(win), axis=2)
    return np.sort(win, axis=2), n


def median(a, r):
    s, n = sliding_sorted(a, r)
    idx = (n // 2)[..., None]
    return np.take_along_axis(s, idx, axis=2)[..., 0]


def interior(src, new):
    out = src.copy()
    out[1:-1, 1:-1] = new[1:-1, 1:-1]
    return out


def corr3(a, k):
    return ndimage.correlate(a, np.array(k, dtype=float), mode='constant', cval=0.0)


SOBEL = ([[1, 2, 1], [0, 0, 0], [-1, -2, -1]], [[1, 0, -1], [2, 0, -2], [1, 0, -1]])
PREWITT = ([[1, 1, 1], [0, 0, 0], [-1, -1, -1]], [[1, 0, -1], [1, 0, -1], [1, 0, -1]])


def kirsch(a):
    top = corr3(a, [[1, 1, 1], [0, 0, 0], [0, 0, 0]])
    bottom = corr3(a, [[0, 0, 0], [0, 0, 0], [1, 1, 1]])
    left = corr3(a, [[1, 0, 0], [1, 0, 0], [1, 0, 0]])
    right = corr3(a, [[0, 0, 1], [0, 0, 1], [0, 0, 1]])
    ne = corr3(a, [[0, 1, 1], [0, 0, 1], [0, 0, 0]])
    sw = corr3(a, [[0, 0, 0], [1, 0, 0], [1, 1, 0]])
    nw = corr3(a, [[1, 1, 0], [1, 0, 0], [0, 0, 0]])
    se = corr3(a, [[0, 0, 0], [0, 0, 1], [0, 1, 1]])
    return np.max([top - bottom, bottom - top, right - left, left - right,
                   ne - sw, sw - ne, nw - se, se - nw], axis=0)


def gaussian(a, sigma, lo, hi, admit=None):
    """Horizontal pass, then vertical over its result; pixels a region leaves out keep
    their source value in both."""
    r = int(2 * sigma)
    r = min(r, max(a.shape))
    i = np.arange(-r, r + 1, dtype=float)
    w = np.array([2.718 ** (-(k * k) / (2 * sigma * sigma)) / (sigma * np.sqrt(6.28318)) for k in i])
    out = a
    for axis in (1, 0):
        p = ndimage.correlate1d(out, w, axis=axis, mode='constant', cval=0.0)
        W = ndimage.correlate1d(np.ones_like(out), w, axis=axis, mode='constant', cval=0.0)
        out = to_sample(p / W + 0.5, lo, hi)
        if admit is not None:
            out = np.where(admit, out, a)
    return out


def channel_op(case, planes):
    """Operations computed channel by channel (decisions across channels handled here too)."""
    op, p = case['op'], case['p']
    m, M, bpp = case['m'], case['M'], case['bpp']
    lo8, hi8 = (m, M) if bpp == 16 else (max(m, 0), min(M, 255))
    if op in ('min', 'max', 'median', 'dust'):
        planes = [np.clip(a, lo8, hi8) for a in planes]
    out = []
    for a in planes:
        if op == 'box':
            s, n = windows_sum(a, p['r'])
            out.append(to_sample(s / n + 0.5, m, M))
        elif op == 'local':
            s, n = windows_sum(a, p['r'])
            with np.errstate(divide='ignore', invalid='ignore'):
                t = to_sample((s - a) / (n - 1) + 0.5, m, M)
            out.append(np.where(n > 1, t, a))
        elif op == 'sharpenmore':
            s, n = windows_sum(a, 1)
            out.append(to_sample(n * a - (s - a) + 0.5, m, M))
        elif op == 'unsharp':
            s, n = windows_sum(a, p['r'])
            e = p['a'] / 100.0
            t = to_sample((1 + e) * a - e * (s / n), m, M)
            out.append(np.where(np.abs(t - a) > p['t'], t, a))
        elif op == 'min':
            out.append(ndimage.minimum_filter(a, size=2 * p['r'] + 1, mode='constant', cval=BIG))
        elif op == 'max':
            out.append(ndimage.maximum_filter(a, size=2 * p['r'] + 1, mode='constant', cval=-BIG))
        elif op in ('median', 'dust'):
            out.append(median(a, p['r']))
        elif op in ('lapedges', 'lapenhance'):
            s, n = windows_sum(a, 1)
            k = n - 1 if op == 'lapenhance' else n
            out.append(to_sample(s - k * a + 0.5, m, M))
        elif op == 'kirschedges':
            out.append(interior(a, to_sample(kirsch(a), m, M)))
        elif op == 'kirschenhance':
            out.append(interior(a, to_sample(0.5 * a + 0.5 * kirsch(a), m, M)))
        elif op in ('sobeledges', 'prewittedges'):
            ky, kx = SOBEL if op == 'sobeledges' else PREWITT
            g = np.sqrt(corr3(a, kx) ** 2 + corr3(a, ky) ** 2)
            out.append(interior(a, to_sample(g, m, M)))
        elif op in ('sobelenhance', 'prewittenhance', 'edgeenhance'):
            ky, kx = SOBEL if op == 'sobelenhance' else PREWITT
            gx, gy = corr3(a, kx), corr3(a, ky)
            g = np.sqrt(gx * gx + gy * gy)
            if bpp != 16:
                table = np.clip(g, m, M)
                if op == 'sobelenhance' and bpp == 8:
                    table = np.floor(table)
                g = np.where((np.abs(gx) <= 255) & (np.abs(gy) <= 255), table, g)
            w = 0.5 if op != 'edgeenhance' else p['a'] / 100.0
            v = 0.5 * g + 0.5 * a if op != 'edgeenhance' else w * g + (1 - w) * a
            out.append(interior(a, to_sample(v, m, M)))
        elif op == 'gauss':
            lo, hi = (m, M) if bpp == 16 else (0, 255)
            admit = None
            if 'admit' in case:
                admit = np.array(case['admit'], dtype=bool).reshape(case['h'], case['w'])
            out.append(gaussian(a, p['sigma'], lo, hi, admit))
        elif op == 'convolve':
            out.append(None)
        else:
            raise ValueError(op)
    if op == 'local':
        close = np.all([np.abs(o - a) < p['t'] for o, a in zip(out, planes)], axis=0)
        out = [np.where(close, o, a) for o, a in zip(out, planes)]
    if op == 'dust':
        far = np.any([np.abs(o - a) > p['t'] for o, a in zip(out, planes)], axis=0)
        out = [np.where(far, o, a) for o, a in zip(out, planes)]
    return out


def convolve(case, planes):
    p = case['p']
    m, M = case['m'], case['M']
    s = p['radius']
    first, last = (2, 3) if s == 0 else (3 - s, 3 + s)
    sel = np.zeros((7, 7), dtype=bool)
    sel[first:last + 1, first:last + 1] = True
    T = 0 if p['switch'] == 0 else np.trunc((M - m) * p['threshold'] / 100.0 + 0.5)

    def mask_value(g, a):
        grid = np.array(p['cells'][49 * g:49 * g + 49], dtype=float).reshape(7, 7)
        grid = np.where(sel, grid, 0.0)
        F = grid.sum()
        # Cell (i, j) weighs the pixel at column x + j - 3, row y + i - 3: a correlation.
        A = ndimage.correlate(a, grid, mode='constant', cval=0.0)
        W = ndimage.correlate(np.ones_like(a), grid, mode='constant', cval=0.0)
        k = W * (p['divisors'][g] / F) if F != 0 else np.zeros_like(a)
        with np.errstate(divide='ignore', invalid='ignore'):
            v = np.where((F != 0) & (k > 0), np.floor(A / k + 0.5), A)
        return v + p['offsets'][g]

    def threshold(v, c):
        if T == 0:
            return v
        if p['switch'] == 1:
            return np.where(v - c > T, v, c)
        if p['switch'] == 2:
            return np.where(v - c < T, v, c)
        return c

    out = []
    for a in planes:
        if p['combine'] == 0:
            work = a
            for g in range(p['count']):
                work = threshold(np.clip(mask_value(g, work), m, M), work)
            out.append(work)
        else:
            vals = np.clip([mask_value(g, a) for g in range(p['count'])], -2 ** 31, 2 ** 31 - 1)
            mode = p['combine']
            with np.errstate(all='ignore'):
                if mode == 1:
                    comb = np.mean(vals, axis=0)
                elif mode == 4:
                    comb = np.min(vals, axis=0)
                elif mode == 5:
                    comb = np.sort(vals, axis=0)[len(vals) // 2]
                elif mode == 6:
                    comb = np.max(vals, axis=0)
                elif mode == 7:
                    comb = np.sqrt(np.sum(vals * vals, axis=0))
                else:
                    raise ValueError(mode)
            comb = np.floor(comb)
            out.append(threshold(np.clip(comb, m, M), a))
    return out


def stretch_table(hist, clip):
    low = next((i for i in range(0, 255) if hist[i] > clip), 0)
    high = next((j for j in range(255, 0, -1) if hist[j] > clip), 255)
    if low == high:
        high = low + 1
    k = np.arange(256, dtype=float)
    return np.clip(np.trunc((k - low) / (high - low) * 255 + 0.5), 0, 255)


def luminance(r, g, b):
    return np.minimum(255, np.trunc(0.299 * r + 0.587 * g + 0.114 * b + 0.5)).astype(int)


def auto_levels(case, planes, per_channel=True):
    m, M, bpp = case['m'], case['M'], case['bpp']
    n = planes[0].size
    clip = n / np.sqrt(n)
    if bpp == 16:
        a = np.clip(planes[0], m, M).astype(int)
        hist = np.bincount((a - m).ravel(), minlength=M - m + 1)
        nz = np.nonzero(hist)[0]
        low = next((i for i in nz if i <= M - m - 1), 0)
        high = next((j for j in nz[::-1] if j >= 1), M - m)
        if low == high:
            high = low + 1
        k = np.arange(M - m + 1, dtype=float)
        t = np.clip(m + np.trunc((k - low) / (high - low) * (M - m) + 0.5), m, M)
        return [t[a - m]]
    if bpp == 8:
        a = planes[0].astype(int)
        t = stretch_table(np.bincount(a.ravel(), minlength=256), clip)
        return [t[a]]
    ints = [q.astype(int) for q in planes]
    if per_channel:
        return [stretch_table(np.bincount(q.ravel(), minlength=256), clip)[q] for q in ints]
    t = stretch_table(np.bincount(luminance(*ints).ravel(), minlength=256), clip)
    return [t[q] for q in ints]


def equalize(case, planes, per_channel):
    m, M, bpp = case['m'], case['M'], case['bpp']
    n = planes[0].size
    if bpp == 16:
        a = np.clip(planes[0], m, M).astype(np.int64)
        K = M - m + 1
        c = np.cumsum(np.bincount((a - m).ravel(), minlength=K))
        mid = np.trunc(c / (n / K) + 0.5).astype(np.int64)[a - m]
        lo, hi = int(mid.min()), int(mid.max())
        if not case['signed']:
            hi = max(hi, 255)
            if hi == 255 or lo > hi:
                lo = 0
        if hi == lo:
            out = np.clip(mid, m, M)
        else:
            out = np.clip(m + np.trunc((np.clip(mid, lo, hi) - lo) / (hi - lo) * (M - m) + 0.5), m, M)
        return [out]
    ints = [q.astype(int) for q in planes]
    if bpp == 8 or not per_channel:
        c = np.cumsum(np.bincount(np.concatenate([q.ravel() for q in ints]), minlength=256))
        t = np.minimum(255, np.trunc(c / (len(ints) * n / 256) + 0.5))
        mid = [t[q] for q in ints]
    else:
        mid = []
        for q in ints:
            c = np.cumsum(np.bincount(q.ravel(), minlength=256))
            mid.append(np.minimum(255, np.trunc(c / (n / 256) + 0.5))[q])
    return auto_levels(case, mid, True)


def invert(case, planes):
    m, M = case['m'], case['M']
    if case['bpp'] == 16:
        return [m + M - np.clip(planes[0], m, M)]
    return [255 - q for q in planes]


def brightness_contrast(case, planes):
    p = case['p']
    b, c = p['b'], p['c']
    m, M, bpp = case['m'], case['M'], case['bpp']
    if case['mono1']:
        b = -b

    def contrast(l0, lo_v, hi_v, lim_lo, lim_hi):
        R = hi_v - lo_v
        if R == 0:
            return np.full_like(l0, lo_v)
        B = R / 2 * abs(c) / 100
        lo, hi = np.trunc(lo_v + B - 0.5), np.trunc(hi_v - B + 0.5)
        l1 = np.floor(np.clip(lo + (l0 - lo_v) * (hi - lo) / R + 0.5, lim_lo, lim_hi))
        if c < 0:
            return l1
        lo2 = np.trunc(lo_v - (R * c / 100 + 0.5))
        hi2 = np.trunc(hi_v + R * c / 100 + 0.5)
        if hi == lo:
            return np.where(2 * (l0 - lo_v) >= R, lim_hi, lim_lo).astype(float)
        return np.floor(np.clip(lo2 + (l1 - lo) * (hi2 - lo2) / (hi - lo) + 0.5, lim_lo, lim_hi))

    if bpp == 16:
        g = np.arange(M - m + 1, dtype=float)
        t = b / 100 * (M - m + 1)
        l0 = np.floor(np.clip(t + m + g, m, M))
        table = contrast(l0, m, M, m, M) if c != 0 else l0
        return [table[np.clip(planes[0], m, M).astype(int) - m]]
    i = np.arange(256, dtype=float)
    l0 = np.floor(np.clip(b / 100 * 255 + i, 0, 255))
    if bpp == 8:
        table = l0
        if c != 0:
            A = abs(c) / 100 * 127.5
            P, H = np.trunc(A + 0.5), np.trunc(255 - (A + 0.5))
            l1 = np.floor(np.clip(H + (l0 - 255) * (H - P) / 255 + 0.5, 0, 255))
            table = l1
            if c > 0:
                Y = c / 100 * -255 + 0.5
                P2, H2 = np.trunc(Y), np.trunc(255 - Y)
                table = np.floor(np.clip(H2 + (l1 - H) * (P2 - H2) / (P - H) + 0.5, 0, 255))
        return [table[planes[0].astype(int)]]
    ints = [q.astype(int) for q in planes]
    table = l0
    if c != 0:
        mapped = np.concatenate([l0[q].ravel() for q in ints])
        table = contrast(l0, mapped.min(), mapped.max(), 0, 255)
    return [table[q] for q in ints]


def run(case):
    w, h = case['w'], case['h']
    ch = 3 if case['bpp'] >= 24 else 1
    px = np.array(case['px'], dtype=float).reshape(h, w, ch)
    planes = [px[:, :, k].copy() for k in range(ch)]
    op = case['op']
    if op == 'convolve':
        out = convolve(case, planes)
    elif op == 'autolevels':
        out = auto_levels(case, planes, True)
    elif op == 'autocontrast':
        out = auto_levels(case, planes, False)
    elif op == 'equalize':
        out = equalize(case, planes, False)
    elif op == 'equalizeperchannel':
        out = equalize(case, planes, True)
    elif op == 'invert':
        out = invert(case, planes)
    elif op == 'bc':
        out = brightness_contrast(case, planes)
    elif op == 'gray':
        out = [luminance(*[q.astype(int) for q in planes])]
    else:
        out = channel_op(case, planes)
    res = np.stack([np.asarray(o, dtype=float) for o in out], axis=2).reshape(-1)
    return ' '.join(str(int(v)) for v in res)


for line in sys.stdin:
    if line.strip():
        print(run(json.loads(line)))
