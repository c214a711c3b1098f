/*
 * Turns a filter source into a Job, copies images for results, reads channels of the clipped
 * bounds into integer planes, writes computed rows back at admitted pixels, and spreads row loops
 * over threads. Prepare must run first: ReadPlane, RowWriter and WritePlane all use its x0, y0, w,
 * h, bpp and admit. They address pixels with the source block's header width as the row stride, so
 * the result image must have the source's layout. Reading and writing both go through
 * ParallelRows, and a thread-local depth set by MCProcThreadScope keeps nested calls on one
 * thread.
 */
#include "processing/ProcCommon.h"

#include "imaging/ImageBlockUtil.h"
#include "imaging/MCRegion.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace proc {

namespace {

// Gives the header's min and max, limited to what the depth can hold. For example, an 8-bit header
// claiming -10..300 gives 0..255. A 16-bit palette format gives 0..paletteCount-1 whatever the
// header says.
void SampleRange(const MCImageBlock& b, std::int32_t& m, std::int32_t& M)
{
    const MCImageHeader& h = b.header;
    std::int32_t lo = 0, hi = 255;
    if (h.bitsPerPixel == 16) {
        if (imageblock::IsPaletteFormat(h.formatCode)) {
            lo = 0;
            hi = std::max(0, h.paletteCount - 1);
            m = lo;
            M = hi;
            return;
        }
        lo = h.isSigned ? -32768 : 0;
        hi = h.isSigned ? 32767 : 65535;
    }
    m = std::max(h.minValue, lo);
    M = std::min(h.maxValue, hi);
    if (m > M) { // a header that contradicts itself: the samples' own range
        m = lo;
        M = hi;
    }
}

// Depth of the scopes (and worker bands) on this thread that keep the work on it.
thread_local int t_singleThreaded = 0;

// Cores this process may run on (a container or `taskset` may allow fewer than exist).
unsigned UsableCores()
{
#ifdef __linux__
    // On Linux the affinity mask counts the cores; otherwise, or if that call fails,
    // hardware_concurrency is used, and the result is never below 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

// With no mask every pixel of the w by h bounds counts; otherwise only the entries set to 1 count.
std::int64_t Job::AdmittedCount() const
{
    if (admit.empty())
        return std::int64_t(w) * h;
    return std::count(admit.begin(), admit.end(), std::uint8_t(1));
}

// Resets the job first so a reused Job keeps nothing from an earlier source. An invalid block
// returns true with `valid` false, so callers hand back an unchanged copy.
bool Prepare(const MCFilterSource& source, Job& job)
{
    job = Job{};
    if (!source.image)
        return false;
    job.image = source.image;
    job.block = source.image->GetBlock();
    if (!IsValidImageBlock(job.block))
        return true;
    const MCImageHeader& hd = job.block->header;
    job.bpp = hd.bitsPerPixel;
    // 24 and 32 bits both give three channels; for 32 bits only bytes 0..2 of each 4-byte pixel
    // are read and written.
    job.channels = job.bpp >= 24 ? 3 : 1;
    job.isSigned = job.bpp == 16 && hd.isSigned != 0;
    job.valid = true;
    SampleRange(*job.block, job.m, job.M);
    // Clips the bounds to the image. For example, left -5 and right 600 on a width of 512 give x0
    // 0 and w 512.
    const int left = std::max(0, source.bounds.left);
    const int top = std::max(0, source.bounds.top);
    const int right = std::min(hd.width - 1, source.bounds.right);
    const int bottom = std::min(hd.height - 1, source.bounds.bottom);
    // An empty clip leaves w and h at 0, which also skips the mask below and makes the plane
    // runners return the plain copy.
    if (right >= left && bottom >= top) {
        job.x0 = left;
        job.y0 = top;
        job.w = right - left + 1;
        job.h = bottom - top + 1;
    }
    if (source.region && job.w > 0) {
        // The mask is row-major over the clipped bounds, indexed y * w + x, matching Job::Admits
        // and the admit rows used by RowWriter.
        job.admit.assign(std::size_t(job.w) * std::size_t(job.h), 0);
        for (int y = 0; y < job.h; ++y)
            for (int x = 0; x < job.w; ++x)
                job.admit[std::size_t(y) * job.w + x] = source.region->IsInside(job.x0 + x, job.y0 + y) ? 1 : 0;
    }
    return true;
}

// A copy that lost the source's block is treated as a failure, like running out of memory; both
// give null.
MCImageProc::Result CopyImage(const MCImage& image)
{
    try {
        auto copy = std::make_unique<MCImage>(image);
        if (image.GetBlock() && !copy->GetBlock())
            return nullptr;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Only a valid job covering the whole image with no mask gets a fresh block; in every other case
// the result is a copy, so pixels outside the bounds or outside the mask keep their values.
MCImageProc::Result NewResult(const Job& job)
{
    const MCImageBlock* source = job.block;
    if (!job.valid || !job.admit.empty() || job.x0 != 0 || job.y0 != 0 || job.w != source->header.width
        || job.h != source->header.height)
        return CopyImage(*job.image);
    try {
        auto block = std::make_unique<MCImageBlock>();
        block->header = source->header;
        block->palette = source->palette;
        // The pixel buffer has the source's size, so the stride arithmetic used on the source also
        // holds for the result.
        block->pixels.resize(source->pixels.size());
        auto result = std::make_unique<MCImage>();
        result->SetPaletteIndex(job.image->GetPaletteIndex());
        result->AdoptBlock(std::move(block));
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Fills the plane row by row in parallel bands. Each source row starts at (y0 + y) * rowBytes + x0
// * bytes, with the full image width as the stride.
Plane ReadPlane(const Job& job, int channel, bool limit)
{
    Plane p;
    p.w = job.w;
    p.h = job.h;
    p.v.resize(std::size_t(job.w) * std::size_t(job.h));
    const int bytes = job.bpp / 8;
    const std::int64_t rowBytes = std::int64_t(job.block->header.width) * bytes;
    const std::uint8_t* base = job.block->pixels.data();
    ParallelRows(job.h, job.w, [&](int ya, int yb) {
        const int w = job.w;
        const std::int32_t lo = job.m, hi = job.M;
        for (int y = ya; y < yb; ++y) {
            const std::uint8_t* s = base + (job.y0 + y) * rowBytes + std::int64_t(job.x0) * bytes;
            std::int32_t* d = p.Row(y);
            if (job.bpp == 16 && job.isSigned) {
                for (int x = 0; x < w; ++x)
                    d[x] = std::int16_t(std::uint16_t(s[2 * x] | (s[2 * x + 1] << 8)));
            } else if (job.bpp == 16) {
                for (int x = 0; x < w; ++x)
                    d[x] = std::uint16_t(s[2 * x] | (s[2 * x + 1] << 8));
            } else {
                for (int x = 0; x < w; ++x)
                    d[x] = s[std::size_t(x) * bytes + channel];
            }
            // Clamping to m..M happens after decoding, so values outside the header's range read
            // as its limits.
            if (limit)
                for (int x = 0; x < w; ++x)
                    d[x] = std::clamp(d[x], lo, hi);
        }
    });
    return p;
}

// `y` is relative to the bounds. Pixels the mask rejects are left as they were in the result.
void RowWriter::Put(int channel, int y, const std::int32_t* s) const
{
    const int bytes = job->bpp / 8;
    const int w = job->w;
    const std::int64_t rowBytes = std::int64_t(job->block->header.width) * bytes;
    std::uint8_t* d = result->GetBlock()->pixels.data() + (job->y0 + y) * rowBytes + std::int64_t(job->x0) * bytes;
    const std::uint8_t* admit = job->admit.empty() ? nullptr : job->admit.data() + std::size_t(y) * w;
    if (job->bpp == 16) {
        for (int x = 0; x < w; ++x)
            if (!admit || admit[x]) {
                // 16-bit values are stored low byte first and `channel` is ignored. A value of -1
                // writes 0xFF 0xFF, which reads back as -1 when signed.
                d[2 * x] = std::uint8_t(s[x] & 0xFF);
                d[2 * x + 1] = std::uint8_t((s[x] >> 8) & 0xFF);
            }
    } else {
        for (int x = 0; x < w; ++x)
            if (!admit || admit[x])
                d[std::size_t(x) * bytes + channel] = std::uint8_t(s[x]);
    }
}

void WritePlane(const Job& job, MCImage& result, int channel, const Plane& plane)
{
    const RowWriter writer{&job, &result};
    // Each row belongs to exactly one band, so the bands write disjoint bytes of the result.
    ParallelRows(job.h, job.w, [&](int ya, int yb) {
        for (int y = ya; y < yb; ++y)
            writer.Put(channel, y, plane.Row(y));
    });
}

// Example: 1000 rows of work 10000 with 8 cores. Bands are max(16, 262144 / 10000) = 26 rows. The
// work of 10^7 reaches 2^23, and (1000 + 15) / 16 = 63 does not shrink the bands. That gives 39
// bands on 8 threads: the caller plus 7 more.
void ParallelRows(int rows, std::int64_t workPerRow, const std::function<void(int, int)>& fn)
{
    if (rows <= 0)
        return;
    const unsigned hw = UsableCores();
    const std::int64_t perRow = std::max<std::int64_t>(1, workPerRow);
    const std::int64_t work = std::int64_t(rows) * perRow;
    // Bands small enough for their buffers to stay in the cache.
    int bandRows = int(std::min<std::int64_t>(rows, std::max<std::int64_t>(16, (std::int64_t(1) << 18) / perRow)));
    // Inside an MCProcThreadScope, or with fewer than 16 rows or under 2^23 units of work, the
    // bands run in order on this thread.
    const bool parallel = hw > 1 && t_singleThreaded == 0 && rows >= 16 && work >= (std::int64_t(1) << 23);
    if (parallel)
        bandRows = std::min(bandRows, std::max(1, (rows + int(hw) * 2 - 1) / (int(hw) * 2)));
    const int bands = (rows + bandRows - 1) / bandRows;
    if (!parallel || bands == 1) {
        for (int first = 0; first < rows; first += bandRows)
            fn(first, std::min(rows, first + bandRows));
        return;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&] {
        const MCProcThreadScope inline_; // bands do not split again
        for (;;) {
            // The atomic counter hands out each band index once. A thread stops at the first index
            // past the last row.
            const int band = next.fetch_add(1);
            const int first = band * bandRows;
            if (first >= rows)
                return;
            try {
                fn(first, std::min(rows, first + bandRows));
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    const int count = std::min<int>(int(hw), bands);
    // If a thread cannot be started, the threads already running plus the calling thread still
    // take every band from the shared counter.
    try {
        for (int i = 1; i < count; ++i)
            threads.emplace_back(worker);
    } catch (...) {
        // Fewer threads than wanted: the calling thread does the rest.
    }
    worker();
    for (auto& t : threads)
        t.join();
    // The exception is rethrown only after every thread has joined, so no band still uses `fn` or
    // its captures.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace proc

// A counter rather than a flag, so nested scopes on one thread keep the work inline until the
// outermost scope ends.
MCProcThreadScope::MCProcThreadScope() { ++proc::t_singleThreaded; }
MCProcThreadScope::~MCProcThreadScope() { --proc::t_singleThreaded; }

int MCImageProc::ClampRadius(int radius)
{
    return std::clamp(radius, kMinRadius, kMaxRadius);
}

// With a block, the bounds span the whole image; without an image or block they keep
// MCFilterSource's defaults.
MCFilterSource MCImageProc::MakeSource(const MCImage* image)
{
    MCFilterSource s;
    s.image = image;
    if (image && image->GetBlock()) {
        s.bounds.right = image->GetWidth() - 1;
        s.bounds.bottom = image->GetHeight() - 1;
    }
    return s;
}

MCFilterSource MCImageProc::MakeSourceWithRegion(const MCRegion* region, const MCImage* image)
{
    MCFilterSource s = MakeSource(image);
    // A region is dropped when it is empty, or when its pixel count equals its width times its
    // height. In those cases Prepare builds no mask and processes the whole bounds.
    if (region && region->pointCount() > 0
        && std::int64_t(region->pixelCount()) != std::int64_t(region->width()) * region->height())
        s.region = region;
    return s;
}

MCImageProc::Result MCImageProc::CopySourceImage(const MCFilterSource& source)
{
    if (!source.image)
        return nullptr;
    return proc::CopyImage(*source.image);
}
