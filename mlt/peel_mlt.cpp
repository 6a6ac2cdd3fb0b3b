// libmltpeel.so, the MLT 7 module: the transition "peel" between the A and B
// frames, drawn in the frame's own format. yuv422 and yuv420p are drawn in
// their planes (peel/render_peel_yuv.h), rgba by the RGBA renderer exactly as
// the frei0r plug-in draws it; any other format is asked for as yuv422, so no
// frame goes through RGB for the peel's sake.
//
// The look controls (fold angle, roll size, see-through, back picture, light)
// are drawn by the RGBA renderer alone: a frame with any of them off its
// default asks the producers for rgba and hands back rgba, which MLT converts
// to what its consumer asked, as it does for the frei0r plug-in. At their
// defaults the frames are the Y'CbCr ones.
//
// The progress is the transition's own: (position - in) / (out - in), so its
// first frame is the A frame and its last the B frame; "reverse" plays it
// backwards. The rows of a frame are shared among MLT's slice threads.
#include <framework/mlt.h>
#include <sched.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "peel/float_to_int.h"
#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/render_peel_yuv.h"
#include "peel/screen_corner.h"
#include "pictures/back_picture.h"

namespace {

constexpr int32_t kSlicedPixels = 100000;  // smaller frames are drawn on one thread

constexpr char kBackPictureKey[] = "_peel_back_picture";

struct Settings {
  peel::PeelRequest request;
  peel::PeelLook look;
  mlt_color colour;
  int threads;
  bool shapeOff;      // fold angle, roll size or light off its default
  bool seeThroughOff;  // see-through off its default
  std::shared_ptr<peel_pictures::BackPicture> backPicture;  // the file's, when see-through shows it
};

// Every look control at its default: the frame is drawn in its own format.
bool UsualLook(const Settings& s) { return !s.shapeOff && !s.seeThroughOff; }

double Clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

// A number property at this frame, and whether it is off `usual` (an
// animated one counts as off, so its frames are drawn alike throughout).
double LookValue(mlt_properties p, const char* name, mlt_position position, mlt_position length,
                 double usual, bool* offUsual) {
  const double value = mlt_properties_anim_get_double(p, name, position, length);
  if (value != usual || mlt_properties_is_anim(p, name)) *offUsual = true;
  return value;
}

Settings SettingsOf(mlt_transition transition, mlt_frame frame) {
  mlt_properties p = MLT_TRANSITION_PROPERTIES(transition);
  const mlt_position position = mlt_transition_get_position(transition, frame);
  const mlt_position length = mlt_transition_get_length(transition);
  double progress =
      length > 1 ? static_cast<double>(position) / static_cast<double>(length - 1) : 1.0;
  progress = Clamp01(progress);
  if (mlt_properties_get_int(p, "reverse")) progress = 1.0 - progress;

  Settings s{};
  peel::ScreenCorner corner = peel::ScreenCorner::BottomRight;  // an unknown name keeps it
  peel::ParseScreenCorner(mlt_properties_get(p, "corner"), &corner);
  s.request.progress = static_cast<float>(progress);
  s.request.reverse = mlt_properties_get_int(p, "roll_down") != 0;
  s.request.corner = peel::CornerCode(corner, peel::RowOrder::topRowFirst);
  s.colour = mlt_properties_anim_get_color(p, "color", position, length);
  s.look.smooth = mlt_properties_get_int(p, "smooth") != 0;
  s.look.shadow = Clamp01(mlt_properties_anim_get_double(p, "shadow", position, length));
  s.threads = mlt_properties_get_int(p, "threads");
  // The renderer clamps the look into its ranges; NaN takes the default.
  s.look.foldAngle =
      LookValue(p, "fold_angle", position, length, peel::kDefaultFoldAngle, &s.shapeOff);
  s.look.rollSize = LookValue(p, "roll_size", position, length, 1.0, &s.shapeOff);
  s.look.light = LookValue(p, "light", position, length, 1.0, &s.shapeOff);
  s.look.seeThrough = LookValue(p, "see_through", position, length, 0.0, &s.seeThroughOff);
  // See-through shows the picture file, or the outgoing picture where there
  // is none; a file that cannot be read leaves the colour alone. The file is
  // back_picture, else resource: MLT's XML saves every path under a
  // project's folder relative to it, but loads only a few properties,
  // resource among them, back whole, so Kdenlive's panel sets that one.
  const char* path = mlt_properties_get(p, "back_picture");
  if (path == nullptr || *path == '\0') path = mlt_properties_get(p, "resource");
  if (s.seeThroughOff && path != nullptr && *path != '\0') {
    auto* slot = static_cast<peel_pictures::BackPictureSlot*>(
        mlt_properties_get_data(p, kBackPictureKey, nullptr));
    std::string why;
    if (slot != nullptr) s.backPicture = slot->Picture(path, &why);
    if (!why.empty()) {
      mlt_log_warning(MLT_TRANSITION_SERVICE(transition),
                      "cannot read the back picture %s (%s): the back shows its colour\n", path,
                      why.c_str());
    }
    if (s.backPicture == nullptr) {
      s.look.seeThrough = 0.0;
      s.seeThroughOff = false;
    }
  }
  return s;
}

peel::YuvMatrix MatrixOf(mlt_frame frame, mlt_transition transition) {
  int colorspace = mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "colorspace");
  if (colorspace == 0) {
    mlt_profile profile = mlt_service_profile(MLT_TRANSITION_SERVICE(transition));
    colorspace = profile != nullptr ? profile->colorspace : 601;
  }
  if (colorspace == 709 || colorspace == 240) return peel::YuvMatrix::bt709;
  if (colorspace == 2020) return peel::YuvMatrix::bt2020;
  return peel::YuvMatrix::bt601;
}

// The processors this thread may run on (taskset, a cpuset), 0
// when the system does not say.
int ProcessorsAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// How many slices a frame is drawn in: as many as asked, or by default as
// many as MLT offers but no more than the processors allowed (slices that
// share one processor only take turns).
int SlicesFor(int threads, int width, int height) {
  if (threads == 1 || static_cast<int64_t>(width) * height < kSlicedPixels) return 1;
  int slices = threads;
  if (threads <= 0) {
    slices = mlt_slices_count_normal();
    const int allowed = ProcessorsAllowed();
    if (allowed > 0 && allowed < slices) slices = allowed;
  }
  if (slices > height) slices = height;
  return slices > 1 ? slices : 1;
}

// Slice `index` of `jobs`: rows [first, end) of height.
void SliceRows(int index, int jobs, int32_t height, int32_t* first, int32_t* end) {
  *first = static_cast<int32_t>(static_cast<int64_t>(height) * index / jobs);
  *end = static_cast<int32_t>(static_cast<int64_t>(height) * (index + 1) / jobs);
}

struct YuvJob {
  const peel::PeelYuvFrame* frame;
};

int YuvSlice(int /*id*/, int index, int jobs, void* cookie) {
  const YuvJob& job = *static_cast<const YuvJob*>(cookie);
  int32_t first, end;
  SliceRows(index, jobs, job.frame->height, &first, &end);
  peel::RenderPeelYuvRows(*job.frame, first, end);
  return 0;
}

struct RgbaJob {
  const peel::PeelLookFrame* frame;
};

int RgbaSlice(int /*id*/, int index, int jobs, void* cookie) {
  const RgbaJob& job = *static_cast<const RgbaJob*>(cookie);
  int32_t first, end;
  SliceRows(index, jobs, peel::PeelLookFrameRows(*job.frame), &first, &end);
  peel::RenderPeelLookRows(*job.frame, first, end);
  return 0;
}

bool DrawYuv(const Settings& s, peel::YuvLayout layout, peel::YuvMatrix matrix, bool fullRange,
             const uint8_t* a, const uint8_t* b, uint8_t* out, int width, int height) {
  const peel::BackColour rgb{static_cast<double>(s.colour.r), static_cast<double>(s.colour.g),
                             static_cast<double>(s.colour.b)};
  // About 170 KB with its tables: on the heap, not on a host thread's stack.
  std::unique_ptr<peel::PeelYuvFrame> held(new (std::nothrow) peel::PeelYuvFrame);
  if (held == nullptr) return false;
  peel::PeelYuvFrame& frame = *held;
  peel::PreparePeelYuvFrame(
      &frame, s.request, s.look, peel::BackColourToYuv(rgb, matrix, fullRange), layout,
      peel::YuvPlanesOf(layout, a, width, height), peel::YuvPlanesOf(layout, b, width, height),
      peel::YuvPlanesOf(layout, out, width, height), width, height, fullRange);
  const int slices = SlicesFor(s.threads, width, height);
  if (slices == 1) {
    peel::RenderPeelYuvRows(frame, 0, height);
    return true;
  }
  YuvJob job{&frame};
  mlt_slices_run_normal(slices, YuvSlice, &job);
  return true;
}

// As the frei0r plug-in: byte 0 is red, and the renderer writes the colour's
// blue there, so red and blue change places.
bool DrawRgba(const Settings& s, const uint8_t* a, const uint8_t* b, uint8_t* out, int width,
              int height) {
  peel::PeelLook look = s.look;
  peel_pictures::BackPicture::Scaled picture;  // held while the frame is drawn
  if (s.backPicture != nullptr) {
    picture = s.backPicture->For(width, height);
    if (picture != nullptr) {
      look.backPicture = picture->data();
    } else {
      look.seeThrough = 0.0;
    }
  }
  peel::PeelRequest request = s.request;
  request.backColour = {static_cast<double>(s.colour.b), static_cast<double>(s.colour.g),
                        static_cast<double>(s.colour.r)};
  const int32_t stride = width * 4;
  const int slices = SlicesFor(s.threads, width, height);
  if (slices == 1) {
    peel::RenderPeelLookRequest(request, look, a, b, out, width, height, 4, stride);
    return true;
  }
  std::unique_ptr<peel::PeelLookFrame> frame(new (std::nothrow) peel::PeelLookFrame);
  std::vector<double> table;
  try {
    table.resize(peel::PeelColumnTableSize(width));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (frame == nullptr) return false;
  peel::PreparePeelLookFrame(frame.get(), table.data(), table.size(), request, look, a, b, out,
                             width, height, 4, stride);
  RgbaJob job{frame.get()};
  mlt_slices_run_normal(slices, RgbaSlice, &job);
  return true;
}

int GetImage(mlt_frame a_frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int /*writable*/) {
  mlt_frame b_frame = mlt_frame_pop_frame(a_frame);
  mlt_transition transition = static_cast<mlt_transition>(mlt_frame_pop_service(a_frame));
  const Settings s = SettingsOf(transition, a_frame);

  if (!UsualLook(s)) {
    *format = mlt_image_rgba;  // the looks are drawn in RGBA; MLT converts the frame
  } else if (*format != mlt_image_yuv420p && *format != mlt_image_rgba) {
    *format = mlt_image_yuv422;
  }
  uint8_t* a = nullptr;
  int error = mlt_frame_get_image(a_frame, &a, format, width, height, 0);
  if (error != 0 || a == nullptr) return error != 0 ? error : 1;
  uint8_t* b = nullptr;
  mlt_image_format b_format = *format;
  int b_width = *width, b_height = *height;
  error = mlt_frame_get_image(b_frame, &b, &b_format, &b_width, &b_height, 0);
  *image = a;
  // A B frame that cannot be had in A's format and size leaves the A frame.
  if (error != 0 || b == nullptr || b_format != *format || b_width != *width ||
      b_height != *height) {
    return 0;
  }
  const int w = *width, h = *height;
  const bool packed = *format == mlt_image_yuv422;
  if (w <= 0 || h <= 0 || (packed && (w & 1) != 0) ||
      (*format == mlt_image_yuv420p && (w < 2 || h < 2 || (w & 1) != 0 || (h & 1) != 0))) {
    return 0;
  }
  const int size = mlt_image_format_size(*format, w, h, nullptr);
  uint8_t* out = static_cast<uint8_t*>(mlt_pool_alloc(size));
  if (out == nullptr) return 0;
  if (*format == mlt_image_rgba) {
    if (!DrawRgba(s, a, b, out, w, h)) {
      mlt_pool_release(out);
      return 0;
    }
  } else {
    mlt_properties a_props = MLT_FRAME_PROPERTIES(a_frame);
    const bool fullRange = mlt_properties_get_int(a_props, "full_range") != 0;
    if (!DrawYuv(s, packed ? peel::YuvLayout::packed422 : peel::YuvLayout::planar420,
                 MatrixOf(a_frame, transition), fullRange, a, b, out, w, h)) {
      mlt_pool_release(out);
      return 0;
    }
  }
  mlt_frame_set_image(a_frame, out, size, mlt_pool_release);
  *image = out;
  return 0;
}

mlt_frame Process(mlt_transition transition, mlt_frame a_frame, mlt_frame b_frame) {
  mlt_frame_push_service(a_frame, transition);
  mlt_frame_push_frame(a_frame, b_frame);
  mlt_frame_push_get_image(a_frame, GetImage);
  return a_frame;
}

// arg, as in "peel:FILE", is the back picture's file (resource).
void* PeelInit(mlt_profile /*profile*/, mlt_service_type /*type*/, const char* /*id*/,
               const void* arg) {
  mlt_transition transition = mlt_transition_new();
  if (transition == nullptr) return nullptr;
  transition->process = Process;
  mlt_properties p = MLT_TRANSITION_PROPERTIES(transition);
  mlt_properties_set(p, "corner", "bottom-right");
  mlt_properties_set_int(p, "roll_down", 0);
  mlt_properties_set_int(p, "reverse", 0);
  mlt_properties_set(p, "color", "#ffffffff");
  mlt_properties_set_int(p, "smooth", 1);
  mlt_properties_set_double(p, "shadow", peel::kDefaultShadow);
  mlt_properties_set_int(p, "threads", 0);
  mlt_properties_set_double(p, "fold_angle", peel::kDefaultFoldAngle);
  mlt_properties_set_double(p, "roll_size", 1.0);
  mlt_properties_set_double(p, "see_through", 0.0);
  mlt_properties_set(p, "back_picture", "");
  mlt_properties_set(p, "resource", arg != nullptr ? static_cast<const char*>(arg) : "");
  mlt_properties_set_double(p, "light", 1.0);
  auto* picture = new (std::nothrow) peel_pictures::BackPictureSlot;
  if (picture == nullptr) {
    mlt_transition_close(transition);
    return nullptr;
  }
  mlt_properties_set_data(
      p, kBackPictureKey, picture, 0,
      [](void* data) { delete static_cast<peel_pictures::BackPictureSlot*>(data); }, nullptr);
  mlt_properties_set_int(p, "_transition_type", 1);  // video only
  return transition;
}

mlt_properties Metadata(mlt_service_type /*type*/, const char* /*id*/, void* data) {
  char file[PATH_MAX];
  std::snprintf(file, sizeof file, "%s/peel/%s", mlt_environment("MLT_DATA"),
                static_cast<const char*>(data));
  return mlt_properties_parse_yaml(file);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mlt_register(mlt_repository repository) {
  MLT_REGISTER(mlt_service_transition_type, "peel", PeelInit);
  MLT_REGISTER_METADATA(mlt_service_transition_type, "peel", Metadata,
                        const_cast<char*>("transition_peel.yml"));
}
