# scipy.ndimage beside bench/ProcessingBench.cpp on the same frames (one thread: scipy.ndimage
# does not split its work). Run: /usr/bin/python3 bench/processing_scipy.py
import time

import numpy as np
from scipy import ndimage


def ct_frame(size):
    y, x = np.mgrid[0:size, 0:size].astype(np.int64)
    c = size // 2
    dx, dy = x - c, y - c
    d2 = dx * dx + dy * dy
    scale = max(1, size * size // 4096)
    h = ((x.astype(np.uint64) * 73856093) & 0xFFFFFFFF) ^ ((y.astype(np.uint64) * 19349663) & 0xFFFFFFFF)
    body = (d2 // scale) % 2000 - 1000 + ((h >> 8) % 61).astype(np.int64) - 30
    return np.where(d2 < size * size * 9 // 40, body, -2000).astype(np.int16)


def user_mask7():
    return np.array([(i * 7) % 11 - 5 for i in range(49)], dtype=float).reshape(7, 7)


OPS = [
    ('median 3x3', lambda a: ndimage.median_filter(a, size=3, mode='constant')),
    ('median 7x7', lambda a: ndimage.median_filter(a, size=7, mode='constant')),
    ('minimum 7x7', lambda a: ndimage.minimum_filter(a, size=7, mode='constant')),
    ('box mean 7x7', lambda a: ndimage.uniform_filter(a, size=7, mode='constant')),
    ('gaussian sigma 1', lambda a: ndimage.gaussian_filter(a, sigma=1.0, truncate=2.0, mode='constant')),
    ('sobel', lambda a: np.hypot(ndimage.sobel(a, axis=0, output=np.float64),
                                 ndimage.sobel(a, axis=1, output=np.float64))),
    ('user mask 7x7', lambda a: ndimage.correlate(a, user_mask7(), mode='constant')),
]

for size in (512, 4096):
    a = ct_frame(size)
    print(f'{size:5d} frame sum {int(a.astype(np.int64).sum())}', flush=True)
    for name, op in OPS:
        best = float('inf')
        runs = 5 if size == 512 else 2
        for _ in range(runs):
            t = time.perf_counter()
            op(a)
            best = min(best, time.perf_counter() - t)
        print(f'{size:5d} {name:18s} {best * 1000:10.1f} ms', flush=True)
