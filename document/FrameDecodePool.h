#pragma once

#include "imaging/CDicomFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Decodes the frames of one opened file (CDicomFile::OpenForFrames) on a pool of threads that
// share them: each thread takes the next frame not yet taken, frame 0 first, so the first frame is
// done as soon as one decode allows and every core works on the one file. Each frame is decoded
// once, into its slot; nothing else may touch the file until the pool is finished or destroyed.
class FrameDecodePool
{
public:
    // threads 0: one per core, and never more than the frames the weighing counted decoding at
    // once (those then share out each frame's decode among the cores). firstAlone: frame 0 is decoded before any other starts, so that it
    // has the processor to itself and comes as early as it can (the others wait that long).
    // frame0, when given: frame 0 was decoded already (adopted into its slot; its range when it
    // decoded), and the threads start at frame 1.
    FrameDecodePool(CDicomFile& file, int threads, bool firstAlone = false,
                    std::optional<std::optional<CDicomFile::DecodedRange>> frame0 = std::nullopt);
    FrameDecodePool(const FrameDecodePool&) = delete;
    FrameDecodePool& operator=(const FrameDecodePool&) = delete;
    // Gives up the frames not started and waits for those running (unless abandoned).
    ~FrameDecodePool();

    // No further frame is started (the threads look between frames), and a frame being decoded
    // stops where its decoder can (JPEG), counting as never decoded.
    void Cancel();
    // Cancel, without waiting for the frames still running: they end on their own threads, which
    // keep owner (what holds the file) and the pool's state until the last of them is done, then
    // free them (see AbandonedWork). The pool and the file must not be used afterwards.
    void Abandon(std::shared_ptr<void> owner);
    // Waits at most limit for frame index to be tried; true when it was.
    bool WaitForFrame(std::uint32_t index, std::chrono::milliseconds limit);
    // Waits at most limit for every frame to be tried (or, after Cancel, for the running ones to
    // end); true when nothing runs any more.
    bool WaitForAll(std::chrono::milliseconds limit);
    // Threads decoding (none when none could start): no more than the file's weighing counted
    // frames decoded at once (CDicomFile::GetFramesDecodedAtOnce).
    std::size_t ThreadCount() const;
    // The most frames the threads have decoded at once so far.
    std::uint32_t MostAtOnce();
    // Frames tried so far.
    std::uint32_t TriedCount();
    // Frames tried from frame 0 on without a gap: no thread touches their slots again, so the
    // caller may take their images while the others decode.
    std::uint32_t LeadingTried();
    // Once WaitForAll said true: the threads are gone (the free memory they held given back to
    // the system), and the highest frame that decoded is given, with its value range (what
    // CDicomFile::FinishFrames takes).
    std::optional<CDicomFile::DecodedRange> Finish();

    // One frame of a file opened by OpenForFrames decoded into its slot (the hook below told);
    // range gets its value range. False when it failed, or when stop was set meanwhile and the
    // decoder left the frame undone (it is then not marked failed).
    static bool DecodeOne(CDicomFile& file, std::uint32_t index, CDicomFile::DecodedRange& range,
                          const std::atomic<bool>* stop = nullptr);

    // Tells the hook below of a frame about to be decoded outside the pool (by CDicomFile::DecodeFrame).
    static void NoteDecode(std::uint32_t index);

    // Called on the decoding thread before each frame is decoded, with its index; lets a test
    // count decodes and hold the decoding up. Empty: none. Not to be changed while frames
    // decode, abandoned ones included (AbandonedWork::WaitAll first).
    static void SetDecodeHook(std::function<void(std::uint32_t index)> hook);

private:
    struct Work;
    void Join();

    // Shared with the threads' last owner once abandoned.
    std::shared_ptr<Work> m_work;
    std::vector<std::thread> m_threads;
};
