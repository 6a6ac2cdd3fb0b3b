// The frei0r mixer2 adapter: the peel between inframe1 (source A) and
// inframe2 (source B), drawn by the same renderer and per-frame rules as the
// Windows entry.
//
// Frames are RGBA8888: bytes R, G, B, A in memory, rows top first, pitch
// width * 4. The renderer writes the back colour's blue into pixel byte 0, so
// the adapter hands it red and blue swapped; every channel is computed on its
// own, so this is exact. The fourth byte travels with each copied pixel and is
// 255 on the sheet's back.
//
// Rows of a frame may be shared by a few threads (parameter workers), each
// instance with its own pool, started on its first frame that wants one and
// stopped by f0r_destruct or f0r_deinit. A host may call f0r_update2 from
// several threads at once: for different instances the pools are separate, and
// a call that finds its instance busy with another frame draws alone, without
// the instance's column table.
//
// The look controls are frei0r doubles from 0 to 1, each mapped so that its
// default gives the usual frames exactly; the back picture is a file path
// (PNG or JPEG, read, turned upright by its EXIF orientation and scaled to
// the frame when set: pictures/back_picture.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "peel/float_to_int.h"
#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/render_peel.h"
#include "peel/screen_corner.h"
#include "pictures/back_picture.h"
#include "workers/peel_look_pool.h"
#include "workers/worker_pool.h"

namespace {

enum ParamIndex {
  kProgress, kCorner, kReverse, kColor, kSmooth, kWorkers, kShadow,
  kFoldAngle, kRollSize, kSeeThrough, kBackPicture, kLight, kParamCount
};

const f0r_param_info_t kParamInfo[kParamCount] = {
    {"progress", F0R_PARAM_DOUBLE, "Transition progress: 0 shows the first input, 1 the second"},
    {"corner", F0R_PARAM_STRING,
     "Peeled corner on screen: bottom-right, bottom-left, top-right or top-left"},
    {"reverse", F0R_PARAM_BOOL, "The second input's sheet rolls back down over the first"},
    {"color", F0R_PARAM_COLOR, "Colour of the sheet's back"},
    {"smooth", F0R_PARAM_BOOL,
     "Smooth (anti-aliased) edges; off draws the Windows module's exact frames"},
    // A string: frei0r doubles run 0..1 in every host, a count does not.
    {"workers", F0R_PARAM_STRING,
     "Threads that share each frame's rows, a whole number: 0 automatic (the usable "
     "processors, at most 8; one below 100000 pixels), 1 the host's thread alone, or how many"},
    {"shadow", F0R_PARAM_DOUBLE,
     "Shadow of the lifted sheet beside the fold, 0 (none) to 1 (darkest)"},
    {"fold angle", F0R_PARAM_DOUBLE,
     "Angle of the fold from the frame's side: 0 is 15 degrees, 1 is 75; 0.75 (60 degrees) "
     "the usual"},
    {"roll size", F0R_PARAM_DOUBLE,
     "Size of the roll: 0 a quarter of the usual, 0.5 the usual, 1 three times it"},
    {"see-through", F0R_PARAM_DOUBLE,
     "What the sheet's back shows: 0 its colour, 1 the picture (the back picture, or the "
     "first input seen through the sheet, mirrored), between them a blend"},
    {"back picture", F0R_PARAM_STRING,
     "A PNG or JPEG file for the sheet's back, scaled to the frame and mirrored as a back "
     "is; empty for the first input seen through"},
    {"light", F0R_PARAM_DOUBLE,
     "Shading of the roll: 1 the usual (black at its edges), 0 flat"},
};

// frei0r's 0..1 values for the look, and back. Each default maps exactly.
constexpr double kDefaultFoldParam = 0.75;  // 15 + 60 * 0.75 = 60 degrees
constexpr double kDefaultRollParam = 0.5;   // the usual roll
double Clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }  // NaN gives 0
double FoldAngleOf(double param) {
  if (param == kDefaultFoldParam) return peel::kDefaultFoldAngle;
  return peel::kMinFoldAngle + (peel::kMaxFoldAngle - peel::kMinFoldAngle) * Clamp01(param);
}
double RollSizeOf(double param) {
  const double p = Clamp01(param);
  if (p == kDefaultRollParam) return 1.0;
  if (p < kDefaultRollParam) return peel::kMinRollSize + (1.0 - peel::kMinRollSize) * (p * 2.0);
  return 1.0 + (peel::kMaxRollSize - 1.0) * ((p - 0.5) * 2.0);
}

constexpr peel::ScreenCorner kDefaultCorner = peel::ScreenCorner::BottomRight;
constexpr size_t kCornerNameSize = 16;
constexpr size_t kWorkersTextSize = 12;  // room for any int; kept counts are 0 to 64

struct Instance {
  int32_t width;
  int32_t height;
  double progress;
  bool reverse;
  bool smooth;
  peel::ScreenCorner corner;
  char cornerName[kCornerNameSize]; // what f0r_get_param_value hands out
  uint8_t colour[3];                // red, green, blue, 0..255
  int workers;                      // 0 automatic, else 1..kMaxWorkers
  char workersText[kWorkersTextSize]; // what f0r_get_param_value hands out
  double shadow;                    // as set; the renderer takes 0..1
  double foldParam;                 // the look's parameters as set
  double rollParam;
  double seeThrough;
  double light;
  std::string picturePath;          // as set; what f0r_get_param_value hands out
  peel_pictures::BackPicture::Scaled picture;  // the back picture at the frame's size, or null
  // Held by the frame that uses the pool and the column table.
  std::mutex busy;
  std::unique_ptr<peel_workers::WorkerPool> pool;  // made by the first frame that wants one
  std::vector<double> columnTable;                 // PeelColumnTableSize(width)
  std::unique_ptr<peel::PeelLookFrame> lookFrame;  // the frame's state, about 33 KB
};

// Every live instance, so that f0r_deinit can stop pools a host left running.
std::mutex gInstancesMutex;
std::set<Instance*> gInstances;

// A worker count from its text: digits, with or without a fraction, whose
// whole part counts (capped at kMaxWorkers); false for anything else.
bool ParseWorkers(const char* text, int* workers) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  int count = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    count = count * 10 + (*text - '0');
    if (count > peel_workers::kMaxWorkers) count = peel_workers::kMaxWorkers;
  }
  if (*text == '.') {
    ++text;
    while (*text >= '0' && *text <= '9') ++text;
  }
  if (*text != '\0') return false;
  *workers = count;
  return true;
}

void SetWorkers(Instance* self, int workers) {
  self->workers = workers;
  std::snprintf(self->workersText, kWorkersTextSize, "%d", workers);
}

void SetCorner(Instance* self, peel::ScreenCorner corner) {
  self->corner = corner;
  std::strncpy(self->cornerName, peel::ScreenCornerName(corner), kCornerNameSize - 1);
  self->cornerName[kCornerNameSize - 1] = '\0';
}

// Clamped into 0..1 (not-a-number gives 0), then the nearest of 0..255.
uint8_t ChannelByte(float value) {
  const double clamped = !(value > 0.0f) ? 0.0 : value < 1.0f ? static_cast<double>(value) : 1.0;
  return peel::TruncToByte(clamped * 255.0 + 0.5);
}

void SetColour(Instance* self, const f0r_param_color_t& colour) {
  self->colour[0] = ChannelByte(colour.r);
  self->colour[1] = ChannelByte(colour.g);
  self->colour[2] = ChannelByte(colour.b);
}

// Frames are top row first. The renderer writes backColour.blue into byte 0,
// which is red here, so red and blue change places.
peel::PeelRequest RequestFor(const Instance& self) {
  peel::PeelRequest request{};
  // Keyframe splines overshoot and a double may be NaN: held to 0..1, NaN as 0.
  const double progress = self.progress > 0.0 ? (self.progress < 1.0 ? self.progress : 1.0) : 0.0;
  request.progress = static_cast<float>(progress);  // to the nearest float
  request.reverse = self.reverse;
  request.corner = peel::CornerCode(self.corner, peel::RowOrder::topRowFirst);
  request.backColour = {static_cast<double>(self.colour[2]), static_cast<double>(self.colour[1]),
                        static_cast<double>(self.colour[0])};
  return request;
}

// The back picture from its file, upright and scaled to the frame in RGBA:
// null when there is no path or the file is not a picture stb_image reads.
void LoadPicture(Instance* self, const char* path) {
  self->picturePath = path != nullptr ? path : "";
  self->picture.reset();
  if (self->picturePath.empty() || self->width <= 0 || self->height <= 0) return;
  const std::shared_ptr<peel_pictures::BackPicture> picture =
      peel_pictures::BackPicture::Load(self->picturePath);
  if (picture != nullptr) self->picture = picture->For(self->width, self->height);
}

peel::PeelLook LookFor(const Instance& self) {
  peel::PeelLook look{self.smooth, self.shadow};
  look.foldAngle = FoldAngleOf(self.foldParam);
  look.rollSize = RollSizeOf(self.rollParam);
  look.seeThrough = Clamp01(self.seeThrough);
  look.backPicture = self.picture == nullptr ? nullptr : self.picture->data();
  look.light = self.light == self.light ? Clamp01(self.light) : 1.0;
  return look;
}

// The instance's pool with this many workers, made or remade as needed, and
// room for a frame; false when there is no memory for them. The caller
// holds self.busy.
bool UsePool(Instance& self, int workers) {
  if (self.lookFrame == nullptr) self.lookFrame.reset(new (std::nothrow) peel::PeelLookFrame);
  if (self.lookFrame == nullptr) return false;
  if (self.pool != nullptr && self.pool->Workers() == workers) return true;
  self.pool.reset();
  self.pool.reset(new (std::nothrow) peel_workers::WorkerPool(workers));
  return self.pool != nullptr;
}

}  // namespace

extern "C" {

int f0r_init(void) { return 1; }

void f0r_deinit(void) {
  std::lock_guard<std::mutex> instances(gInstancesMutex);
  for (Instance* self : gInstances) {
    std::lock_guard<std::mutex> busy(self->busy);
    self->pool.reset();  // joins its threads; a later frame starts a new pool
  }
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  info->name = "peel";
  info->author = "peel developers";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = PEEL_VERSION_MAJOR;
  info->minor_version = PEEL_VERSION_MINOR;
  info->num_params = kParamCount;
  info->explanation =
      "Page peel: a corner of the first input lifts and rolls back along a straight fold, "
      "revealing the second input. MIT licence";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (param_index < 0 || param_index >= kParamCount) return;
  *info = kParamInfo[param_index];
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  // The renderer takes 32-bit sizes and a 32-bit stride of width * 4 bytes,
  // and the whole frame is copied with one size_t count.
  constexpr uint64_t kMaxStride = std::numeric_limits<int32_t>::max();
  const uint64_t stride = static_cast<uint64_t>(width) * 4;
  if (stride > kMaxStride || height > kMaxStride ||
      stride * height > std::numeric_limits<size_t>::max()) {
    return nullptr;
  }
  Instance* self = new (std::nothrow) Instance{};
  if (self == nullptr) return nullptr;
  try {
    self->columnTable.resize(peel::PeelColumnTableSize(static_cast<int32_t>(width)));
    std::lock_guard<std::mutex> instances(gInstancesMutex);
    gInstances.insert(self);
  } catch (const std::bad_alloc&) {
    delete self;
    return nullptr;
  }
  self->width = static_cast<int32_t>(width);
  self->height = static_cast<int32_t>(height);
  SetCorner(self, kDefaultCorner);
  SetWorkers(self, 0);
  self->smooth = true;  // the better picture for editors
  self->shadow = peel::kDefaultShadow;  // the editors' look
  self->colour[0] = self->colour[1] = self->colour[2] = 255;
  self->foldParam = kDefaultFoldParam;
  self->rollParam = kDefaultRollParam;
  self->seeThrough = 0.0;
  self->light = 1.0;
  return self;
}

void f0r_destruct(f0r_instance_t instance) {
  Instance* self = static_cast<Instance*>(instance);
  {
    std::lock_guard<std::mutex> instances(gInstancesMutex);
    gInstances.erase(self);
  }
  delete self;
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  Instance* self = static_cast<Instance*>(instance);
  switch (param_index) {
    case kProgress: self->progress = *static_cast<const f0r_param_double*>(param); break;
    case kReverse: self->reverse = *static_cast<const f0r_param_bool*>(param) >= 0.5; break;
    case kSmooth: self->smooth = *static_cast<const f0r_param_bool*>(param) >= 0.5; break;
    case kColor: SetColour(self, *static_cast<const f0r_param_color_t*>(param)); break;
    case kWorkers: {
      int workers = 0;  // anything but a count keeps the workers
      if (ParseWorkers(*static_cast<const f0r_param_string*>(param), &workers)) {
        SetWorkers(self, workers);
      }
      break;
    }
    case kShadow: self->shadow = *static_cast<const f0r_param_double*>(param); break;
    case kFoldAngle: self->foldParam = *static_cast<const f0r_param_double*>(param); break;
    case kRollSize: self->rollParam = *static_cast<const f0r_param_double*>(param); break;
    case kSeeThrough: self->seeThrough = *static_cast<const f0r_param_double*>(param); break;
    case kLight: self->light = *static_cast<const f0r_param_double*>(param); break;
    case kBackPicture: {
      const char* path = *static_cast<const f0r_param_string*>(param);
      if (self->picturePath != (path != nullptr ? path : "")) LoadPicture(self, path);
      break;
    }
    case kCorner: {
      peel::ScreenCorner corner = self->corner;  // an unknown name keeps the corner
      if (peel::ParseScreenCorner(*static_cast<const f0r_param_string*>(param), &corner)) {
        SetCorner(self, corner);
      }
      break;
    }
    default: break;
  }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  Instance* self = static_cast<Instance*>(instance);
  switch (param_index) {
    case kProgress: *static_cast<f0r_param_double*>(param) = self->progress; break;
    case kReverse: *static_cast<f0r_param_bool*>(param) = self->reverse ? 1.0 : 0.0; break;
    case kSmooth: *static_cast<f0r_param_bool*>(param) = self->smooth ? 1.0 : 0.0; break;
    case kCorner: *static_cast<f0r_param_string*>(param) = self->cornerName; break;
    case kWorkers: *static_cast<f0r_param_string*>(param) = self->workersText; break;
    case kShadow: *static_cast<f0r_param_double*>(param) = self->shadow; break;
    case kFoldAngle: *static_cast<f0r_param_double*>(param) = self->foldParam; break;
    case kRollSize: *static_cast<f0r_param_double*>(param) = self->rollParam; break;
    case kSeeThrough: *static_cast<f0r_param_double*>(param) = self->seeThrough; break;
    case kLight: *static_cast<f0r_param_double*>(param) = self->light; break;
    case kBackPicture:
      *static_cast<f0r_param_string*>(param) = const_cast<char*>(self->picturePath.c_str());
      break;
    case kColor: {
      f0r_param_color_t* colour = static_cast<f0r_param_color_t*>(param);
      colour->r = self->colour[0] / 255.0f;
      colour->g = self->colour[1] / 255.0f;
      colour->b = self->colour[2] / 255.0f;
      break;
    }
    default: break;
  }
}

// time is the host's clock, not the transition's progress; it is not used.
void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                 const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  Instance& self = *static_cast<Instance*>(instance);
  const uint8_t* const sourceA = reinterpret_cast<const uint8_t*>(inframe1);
  const uint8_t* const sourceB = reinterpret_cast<const uint8_t*>(inframe2);
  uint8_t* const destination = reinterpret_cast<uint8_t*>(outframe);
  const peel::PeelRequest request = RequestFor(self);
  const int32_t stride = self.width * 4;
  const int workers = peel_workers::WorkersFor(self.workers, self.width, self.height);
  const peel::PeelLook look = LookFor(self);
  std::unique_lock<std::mutex> busy(self.busy, std::try_to_lock);
  if (workers > 1 && busy.owns_lock() && UsePool(self, workers)) {
    // The frame, about 33 KB, is the instance's, not the host thread's stack.
    peel_workers::RenderPeelLookOnPool(*self.pool, self.lookFrame.get(), self.columnTable.data(),
                                       self.columnTable.size(), request, look, sourceA, sourceB,
                                       destination, self.width, self.height, 4, stride);
    return;
  }
  // One thread: the outgoing copy and the peel in one pass, each output row written about
  // once; with the instance's column table unless another frame holds it (frames wider
  // than the stack's table take it too).
  if (busy.owns_lock()) {
    peel::RenderPeelLookRequest(request, look, sourceA, sourceB, destination, self.width,
                                self.height, 4, stride, self.columnTable.data(),
                                self.columnTable.size());
  } else {
    peel::RenderPeelLookRequest(request, look, sourceA, sourceB, destination, self.width,
                                self.height, 4, stride);
  }
}

}  // extern "C"
