# OpenCV beside bench/ProcessingBench.cpp on the same 512 x 512 frame, one thread: the peer the
# engine's filters are held to. Run: /usr/bin/python3 bench/processing_opencv.py
# (Debian: apt-get install python3-opencv), and the engine with
# ORLINVIEW_BENCH_ONE_THREAD=1 build-rel/bench_ProcessingBench --benchmark_filter='/512'.
# Each OpenCV call makes a new output array, as each engine call makes a new image. Run both with
# GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456 so that
# neither gets fresh pages from the kernel for every output (on this virtual machine a page fault
# costs tens of microseconds under load and would decide the figures).
import statistics
import time

import cv2
import numpy as np



def ct_frame(size):
    # The recipe of processing_scipy.py and ProcessingBench.cpp (the printed sums agree).
    y, x = np.mgrid[0:size, 0:size].astype(np.int64)
    c = size // 2
    dx, dy = x - c, y - c
    d2 = dx * dx + dy * dy
    scale = max(1, size * size // 4096)
    h = ((x.astype(np.uint64) * 73856093) & 0xFFFFFFFF) ^ ((y.astype(np.uint64) * 19349663) & 0xFFFFFFFF)
    body = (d2 // scale) % 2000 - 1000 + ((h >> 8) % 61).astype(np.int64) - 30
    return np.where(d2 < size * size * 9 // 40, body, -2000).astype(np.int16)

cv2.setNumThreads(1)

SHARPEN = np.array([[-1, -1, -1], [-1, 9, -1], [-1, -1, -1]], dtype=np.float32)
SHARPEN_CROSS = np.array([[0, -1, 0], [-1, 5, -1], [0, -1, 0]], dtype=np.float32)
SQUARE3 = np.ones((3, 3), np.uint8)
SQUARE7 = np.ones((7, 7), np.uint8)

OPS = [
    ('median 3x3 (BM_Median3)', lambda a: cv2.medianBlur(a, 3)),
    ('median 5x5 (BM_Median5)', lambda a: cv2.medianBlur(a, 5)),
    ('minimum 3x3 (BM_Minimum3)', lambda a: cv2.erode(a, SQUARE3)),
    ('maximum 3x3 (BM_Maximum3)', lambda a: cv2.dilate(a, SQUARE3)),
    ('minimum 7x7 (BM_Minimum7)', lambda a: cv2.erode(a, SQUARE7)),
    ('mean 3x3 (BM_BoxMean3)', lambda a: cv2.blur(a, (3, 3))),
    ('mean 7x7 (BM_BoxMean7)', lambda a: cv2.blur(a, (7, 7))),
    ('gaussian sigma 1, 5x5 (BM_Gaussian)', lambda a: cv2.GaussianBlur(a, (5, 5), 1.0)),
    ('sharpen more 3x3 (BM_SharpenMore)', lambda a: cv2.filter2D(a, -1, SHARPEN)),
    ('sharpen 3x3 cross (BM_Sharpen)', lambda a: cv2.filter2D(a, -1, SHARPEN_CROSS)),
]

a = ct_frame(512)
print(f'frame sum {int(a.astype(np.int64).sum())}, OpenCV {cv2.__version__}, threads {cv2.getNumThreads()}')
for name, op in OPS:
    for _ in range(20):
        op(a)
    wall, cpu = [], []
    for _ in range(7):
        n = 200
        t, c = time.perf_counter(), time.process_time()
        for _ in range(n):
            op(a)
        wall.append((time.perf_counter() - t) / n)
        cpu.append((time.process_time() - c) / n)
    # Processor time beside wall time, as Google Benchmark reports both: on a loaded machine the
    # processor time is the steadier one.
    print(f'{name:40s} {statistics.median(wall) * 1000:8.3f} ms wall {statistics.median(cpu) * 1000:8.3f} ms cpu '
          '(medians of 7 rounds of 200)', flush=True)
