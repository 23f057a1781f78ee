// SPDX-License-Identifier: MIT
#include "scene/index_stream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/scene_parser.h"
#include "fileio/scene_records.h"
#include "scene/index_entries.h"

namespace tavrin::scene {
namespace {

using Clock = std::chrono::steady_clock;
using index_entries::IndexEntries;
using index_entries::NodeFaces;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One event of the walk for the entries, as the writing thread receives it.
struct Event {
  enum class Kind : std::uint8_t {
    kBeginNode,
    kFacesEnd,
    kGroupCount,
    kPlaced,
    kInstance,
    kEndNode
  };
  explicit Event(Kind k, std::int32_t c = 0) : kind(k), count(c) {}
  Kind kind;
  std::int32_t count = 0;
  NodeFaces* faces = nullptr;    // kFacesEnd: null when the face count was 0
  std::u16string name;           // kBeginNode
  platform::Matrix3d transform;  // kPlaced
};

void Apply(IndexEntries& entries, Event& event) {
  switch (event.kind) {
    case Event::Kind::kBeginNode:
      entries.BeginNode(std::move(event.name));
      break;
    case Event::Kind::kFacesEnd:
      entries.FacesEnd(event.faces);
      break;
    case Event::Kind::kGroupCount:
      entries.GroupCount(event.count);
      break;
    case Event::Kind::kPlaced:
      entries.Placed(event.transform);
      break;
    case Event::Kind::kInstance:
      entries.Instance();
      break;
    case Event::Kind::kEndNode:
      entries.EndNode();
      break;
  }
}

// The entries written on a thread of their own: the walk hands over its events in batches
// and reads the next node's faces while the last node's entries are copied into the file's
// buffers (which wait for the disk when the file goes around the cache). Two NodeFaces go
// round: the walk fills one while the other is written (with a third, whose blocks are
// fresh memory too, a model of a quarter of the benchmark's size converted 9 % slower). A
// batch is handed over at a large node's faces or once it is long, and the walk waits when
// the writer is that far behind. Small nodes (real exports: tens of triangles each) go
// several to a batch, in NodeFaces added for them: handed over one by one, each cost the
// two threads a wake-up more than its copy (a model of 25,000 such nodes converted 40 %
// slower than with its entries on the walk's thread).
class EntryWriter {
 public:
  explicit EntryWriter(IndexEntries& entries) : entries_(entries) {
    for (int i = 0; i < 2; ++i) free_.push_back(&pool_.emplace_back());
  }
  ~EntryWriter() { Join(); }
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // False when the system has no thread to give.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void Deliver(Event&& event) {
    const NodeFaces* faces = event.faces;
    batch_.push_back(std::move(event));
    if (faces) {
      small_ = faces->Bytes() <= kSmallFaces;
      ++batch_faces_;
    }
    if ((faces && (!small_ || batch_faces_ >= kFacesPerBatch)) || batch_.size() >= kBatchEvents)
      HandOver();
  }

  // Empty faces for the next face block: one the writer gave back, a new one while nodes
  // are small, else the first the writer gives back once it has what the walk holds.
  NodeFaces* TakeFaces() {
    NodeFaces* faces = FreeOrNew();
    if (!faces) {
      HandOver();
      std::unique_lock lock(mutex_);
      Wait(lock, [&] { return !free_.empty(); });
      faces = free_.back();
      free_.pop_back();
    }
    // One added for small nodes keeps no large blocks.
    if (faces != &pool_[0] && faces != &pool_[1] && faces->Bytes() > kSmallFaces) faces->Release();
    faces->Clear();
    return faces;
  }

  // Hands over what is left and waits until every event is written.
  void End() {
    if (!thread_.joinable()) return;
    HandOver();
    Join();
  }

  // The writer cannot go on: a write failed, or it ran out of memory.
  bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }
  bool OutOfMemory() const { return out_of_memory_; }
  // The seconds the walk waited for the writer.
  double WaitSeconds() const { return wait_seconds_; }

 private:
  static constexpr std::size_t kBatchEvents = 256;
  static constexpr std::size_t kMaxBatches = 16;
  static constexpr std::size_t kSmallFaces = std::size_t{64} << 10;  // bytes of mesh entries
  static constexpr std::size_t kFacesPerBatch = 16;
  static constexpr std::size_t kMaxFaces = 2 + 3 * kFacesPerBatch;

  NodeFaces* FreeOrNew() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        NodeFaces* faces = free_.back();
        free_.pop_back();
        return faces;
      }
    }
    if (!small_ || pool_.size() >= kMaxFaces) return nullptr;
    try {
      return &pool_.emplace_back();  // only this thread changes the pool
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  template <typename Ready>
  void Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    const auto start = Clock::now();
    changed_.wait(lock, ready);
    wait_seconds_ += SecondsSince(start);
  }

  // Ends the thread once it has written what was handed over.
  void Join() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void HandOver() {
    batch_faces_ = 0;
    if (batch_.empty()) return;
    {
      std::unique_lock lock(mutex_);
      if (batches_.size() >= kMaxBatches) Wait(lock, [&] { return batches_.size() < kMaxBatches; });
      batches_.push_back(std::move(batch_));
    }
    changed_.notify_all();
    batch_ = {};
  }

  void Run() {
    for (;;) {
      std::vector<Event> batch;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !batches_.empty() || ended_; });
        if (batches_.empty()) return;
        batch = std::move(batches_.front());
        batches_.pop_front();
      }
      changed_.notify_all();
      for (Event& event : batch) {
        if (!Stopped()) {
          try {
            Apply(entries_, event);
          } catch (const std::bad_alloc&) {
            out_of_memory_ = true;
          } catch (const std::length_error&) {
            out_of_memory_ = true;
          }
          if (out_of_memory_ || entries_.Failed()) stopped_.store(true, std::memory_order_relaxed);
        }
        if (event.faces) {
          {
            std::lock_guard lock(mutex_);
            free_.push_back(event.faces);
          }
          changed_.notify_all();
        }
      }
    }
  }

  IndexEntries& entries_;
  std::deque<NodeFaces> pool_;   // the walk's; the writer holds some of them
  std::vector<Event> batch_;     // the walk's, not yet handed over
  std::size_t batch_faces_ = 0;  // of batch_, the events with faces
  bool small_ = false;           // the last node's faces were small
  double wait_seconds_ = 0;      // the walk's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Event>> batches_;
  std::vector<NodeFaces*> free_;
  bool ended_ = false;
  std::atomic<bool> out_of_memory_{false};
  std::atomic<bool> stopped_{false};
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

// The walk's visitor: the faces of each NODE are encoded by side and material as they are
// read, and every event goes to the entries, at once or through the writing thread.
class IndexStreamer : public fileio::SceneVisitor {
 public:
  explicit IndexStreamer(const std::u16string& index_path) : entries_(index_path) {}

  // The walk, with every entry written except the transform nodes' GUIDs that must wait.
  void Walk(const std::u16string& scene_path, platform::FileGrowth* growth, EntryThread entries) {
    const auto start = Clock::now();
    growth_ = growth;
    threaded_ = entries == EntryThread::kOwn;
    walked_ = RunSteps(scene_path);
    walk_seconds_ = SecondsSince(start);
  }

  // The GUIDs that waited, taken on the calling thread in the order of the walk (as the
  // tree reader takes them), the children counts that waited, and the close.
  IndexStreamResult Finish(IndexStreamTimes* times) {
    IndexStreamResult result = walked_;
    if (result == IndexStreamResult::kWritten && !entries_.Finish())
      result = IndexStreamResult::kWriteFailed;
    times->write_seconds = entries_.WriteSeconds();
    times->system_write_seconds = entries_.SystemWriteSeconds();
    times->read_seconds = walk_seconds_ - walk_wait_seconds_;
    return result;
  }

  void SetFacts(ReadBackFacts* facts) { facts_ = facts; }

  void Header(const fileio::ParsedHeader& header, bool accepted) override {
    if (facts_ && header.node_count) facts_->header_nodes = *header.node_count;
    if (!accepted) return;
    entries_.Begin(*header.model_name, *header.root_transform);
    if (threaded_ && !entries_.Failed()) {
      writer_ = std::make_unique<EntryWriter>(entries_);
      if (!writer_->Start()) writer_.reset();
    }
  }

  void BeginNode(std::u16string&& name) override {
    if (facts_) ++facts_->nodes_read;
    Event event(Event::Kind::kBeginNode);
    event.name = std::move(name);
    Deliver(std::move(event));
  }

  void FaceCount(std::int32_t count) override {
    faces_ = nullptr;
    if (count != 0) faces_ = writer_ ? writer_->TakeFaces() : (own_faces_.Clear(), &own_faces_);
  }

  bool TakesRecords() const override { return true; }

  void Face(fileio::ParsedFace& face) override {
    const MeshEntryRoom front =
        faces_->front.Add(face.front_material, face.vertex_count, face.triangle_count);
    const MeshEntryRoom back =
        faces_->back.Add(face.back_material, face.vertex_count, face.triangle_count);
    fileio::SplitVertexRecords(face.vertex_records, face.vertex_count, front.vertices,
                               back.vertices);
    fileio::SplitTriangleRecords(face.triangle_records, face.triangle_count, front.triangles,
                                 back.triangles);
  }

  void FacesEnd() override {
    Event event(Event::Kind::kFacesEnd);
    event.faces = faces_;
    Deliver(std::move(event));
    faces_ = nullptr;
  }

  void GroupCount(std::int32_t count) override { Deliver(Event(Event::Kind::kGroupCount, count)); }

  void Group(const platform::Matrix3d& transform) override { Placed(transform); }

  void Instance(const platform::Matrix3d* transform) override {
    Deliver(Event(Event::Kind::kInstance));
    if (transform) Placed(*transform);
  }

  void EndNode() override { Deliver(Event(Event::Kind::kEndNode)); }

  bool Stopped() const override { return writer_ ? writer_->Stopped() : entries_.Failed(); }
  std::string StopReason() const override {
    return writer_ && writer_->OutOfMemory() ? "out of memory" : std::string();
  }

 private:
  void Deliver(Event&& event) {
    if (writer_) {
      writer_->Deliver(std::move(event));
    } else {
      Apply(entries_, event);
    }
  }

  void Placed(const platform::Matrix3d& transform) {
    Event event(Event::Kind::kPlaced);
    event.transform = transform;
    Deliver(std::move(event));
  }

  IndexStreamResult RunSteps(const std::u16string& scene_path) {
    fileio::SceneParser parser;
    const bool accepted = parser.Parse(scene_path, *this, growth_);
    bool out_of_memory = false;
    if (writer_) {
      writer_->End();
      walk_wait_seconds_ = writer_->WaitSeconds();
      out_of_memory = writer_->OutOfMemory();
      writer_.reset();
    } else {
      walk_wait_seconds_ = entries_.WriteSeconds();
    }
    // The writer fills the node count in last: the walk of the growing file read it early.
    if (accepted && growth_ && !parser.RereadNodeCount(&header_nodes_)) {
      if (facts_) facts_->failure = "its header cannot be read again";
      return IndexStreamResult::kNeedsTree;
    }
    if (facts_) {
      if (accepted && growth_) facts_->header_nodes = header_nodes_;
      facts_->bytes_left = parser.BytesLeft();
      if (const auto& f = parser.Failure())
        facts_->failure = f->field + " at byte " + std::to_string(f->offset) + ": " + f->reason;
      else if (out_of_memory)
        facts_->failure = "the index entries ran out of memory";
    }
    if (entries_.Failed()) return IndexStreamResult::kWriteFailed;
    if (!accepted || parser.Failure() || out_of_memory) return IndexStreamResult::kNeedsTree;
    return IndexStreamResult::kWritten;
  }

  IndexEntries entries_;
  bool threaded_ = false;
  std::unique_ptr<EntryWriter> writer_;  // while the walk hands its events to a thread
  NodeFaces own_faces_;                  // the faces when there is no such thread
  NodeFaces* faces_ = nullptr;           // the face block being read
  ReadBackFacts* facts_ = nullptr;
  platform::FileGrowth* growth_ = nullptr;
  std::uint32_t header_nodes_ = 0;
  double walk_seconds_ = 0;
  double walk_wait_seconds_ = 0;  // of the walk, the time spent writing or waiting for it
  IndexStreamResult walked_ = IndexStreamResult::kWriteFailed;
};

IndexStreamResult StreamIndexFile(const std::u16string& scene_path,
                                  const std::u16string& index_path, IndexStreamTimes* times,
                                  ReadBackFacts* facts, EntryThread entries) {
  IndexStreamer streamer(index_path);
  streamer.SetFacts(facts);
  streamer.Walk(scene_path, nullptr, entries);
  return streamer.Finish(times);
}

FollowingIndexStream::FollowingIndexStream(const std::u16string& index_path, ReadBackFacts* facts)
    : streamer_(std::make_unique<IndexStreamer>(index_path)) {
  streamer_->SetFacts(facts);
}

FollowingIndexStream::~FollowingIndexStream() = default;

void FollowingIndexStream::Walk(const std::u16string& scene_path, platform::FileGrowth& growth,
                                EntryThread entries) {
  streamer_->Walk(scene_path, &growth, entries);
}

IndexStreamResult FollowingIndexStream::Finish(IndexStreamTimes* times) {
  return streamer_->Finish(times);
}

}  // namespace tavrin::scene
