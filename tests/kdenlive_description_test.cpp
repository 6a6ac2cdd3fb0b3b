// Kdenlive's panel for the transition (frei0r/kdenlive/frei0r_peel.xml) held
// to the plug-in itself: every parameter the file names exists at that frei0r
// index with a matching type and the same default (in the plug-in's units, as
// Kdenlive saves it untouched), and the corner list names
// the corners the plug-in draws. Parameters the file leaves out are not
// looked at, so the plug-in may gain some.
//
// PEEL_KDENLIVE_XML and PEEL_FREI0R_MODULE in the environment point the test
// at other copies (an installed package). The file choosers are checked in
// the native transition's panel too.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r_host.h"

namespace {

using peel_test::Frei0rModule;
using peel_test::RgbaPicture;

std::string FromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The frei0r type each Kdenlive parameter type stands for.
int Frei0rTypeOf(const std::string& kdenliveType) {
  if (kdenliveType == "switch" || kdenliveType == "double" || kdenliveType == "constant" ||
      kdenliveType == "animated" || kdenliveType == "simplekeyframe") {
    return F0R_PARAM_DOUBLE;
  }
  if (kdenliveType == "bool") return F0R_PARAM_BOOL;
  if (kdenliveType == "color") return F0R_PARAM_COLOR;
  if (kdenliveType == "list" || kdenliveType == "url") return F0R_PARAM_STRING;
  return -1;
}

// Keyframes "0=0;-1=1" as (position, value) pairs.
std::vector<std::pair<std::string, double>> Keyframes(const std::string& text) {
  std::vector<std::pair<std::string, double>> keys;
  for (const std::string& key : Split(text, ';')) {
    const size_t equals = key.find('=');
    if (equals == std::string::npos) return {};
    keys.emplace_back(key.substr(0, equals), std::stod(key.substr(equals + 1)));
  }
  return keys;
}

// Kdenlive's colour notations: 0xRRGGBBAA and #RRGGBB.
std::vector<int> ColourBytes(const std::string& text) {
  std::string hex;
  if (text.rfind("0x", 0) == 0 && text.size() == 10) hex = text.substr(2, 6);
  if (text.rfind("#", 0) == 0 && text.size() == 7) hex = text.substr(1);
  if (hex.empty()) return {};
  return {std::stoi(hex.substr(0, 2), nullptr, 16), std::stoi(hex.substr(2, 2), nullptr, 16),
          std::stoi(hex.substr(4, 2), nullptr, 16)};
}

// The patterns by which Kdenlive 22.12's file chooser lists a url
// parameter's files. It takes KDE's filter form, entries "patterns|label" one
// a line; an entry without "|" is taken whole as its patterns: given
// "Images (*.png *.jpg)" the chooser offers "Images (*.png *.jpg) (Images
// (*.png *.jpg))" and lists no .png file.
std::vector<std::string> ChooserPatterns(const std::string& filter) {
  std::vector<std::string> patterns;
  for (const std::string& entry : Split(filter, '\n')) {
    std::stringstream words(entry.substr(0, entry.find('|')));
    for (std::string word; words >> word;) patterns.push_back(word);
  }
  return patterns;
}

// A name against a pattern of * and ?, ignoring case as the chooser does.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  }
  if (*name == '\0') return false;
  const bool same = *pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) ==
                                           std::tolower(static_cast<unsigned char>(*name));
  return same && Matches(pattern + 1, name + 1);
}

bool Listed(const std::vector<std::string>& patterns, const std::string& name) {
  for (const std::string& p : patterns) {
    if (Matches(p.c_str(), name.c_str())) return true;
  }
  return false;
}

// Every file chooser of both panels (the back picture's) lists the PNG and
// JPEG pictures the plug-ins read, whatever the case of their extension, and
// only pictures.
TEST(KdenlivePanels, FileChoosersListPngAndJpegPictures) {
  const std::string panels[] = {FromEnv("PEEL_KDENLIVE_XML", PEEL_KDENLIVE_XML),
                                PEEL_MLT_KDENLIVE_XML};
  int choosers = 0;
  for (const std::string& path : panels) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    ASSERT_TRUE(parsed) << path << ": " << parsed.description();
    for (const pugi::xml_node& url : doc.child("transition").children("parameter")) {
      if (std::string(url.attribute("type").value()) != "url") continue;
      ++choosers;
      const std::string filter = url.attribute("filter").value();
      SCOPED_TRACE(path + ", parameter " + url.attribute("name").value() + ", filter " + filter);
      const std::vector<std::string> patterns = ChooserPatterns(filter);
      for (const char* picture :
           {"back.png", "scan.PNG", "photo.jpg", "IMG_0042.JPG", "sky.jpeg"}) {
        EXPECT_TRUE(Listed(patterns, picture)) << picture << " is not listed";
      }
      for (const char* other : {"clip.mp4", "notes.txt", "png"}) {
        EXPECT_FALSE(Listed(patterns, other)) << other << " is listed";
      }
    }
  }
  EXPECT_GE(choosers, 1) << "no file chooser for the back picture";
}

class KdenliveDescription : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = FromEnv("PEEL_KDENLIVE_XML", PEEL_KDENLIVE_XML);
    const pugi::xml_parse_result parsed = doc_.load_file(path.c_str());
    ASSERT_TRUE(parsed) << path << ": " << parsed.description();
    root_ = doc_.child("transition");
    ASSERT_TRUE(root_) << path << " has no <transition>";
    module_ = &peel_test::LoadFrei0r(FromEnv("PEEL_FREI0R_MODULE", PEEL_FREI0R_MODULE));
    module_->getPluginInfo(&info_);
  }

  f0r_param_info_t ParamInfo(int index) const {
    f0r_param_info_t p{};
    module_->getParamInfo(&p, index);
    return p;
  }

  // The parameter's index from its name attribute, -1 when it is not one.
  int IndexOf(const pugi::xml_node& parameter) const {
    const std::string name = parameter.attribute("name").value();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int index = std::stoi(name);
    return index < info_.num_params ? index : -1;
  }

  pugi::xml_document doc_;
  pugi::xml_node root_;
  const Frei0rModule* module_ = nullptr;
  f0r_plugin_info_t info_{};
};

TEST_F(KdenliveDescription, NamesTheTransitionAndDescribesIt) {
  EXPECT_STREQ(root_.attribute("tag").value(), "frei0r.peel");
  EXPECT_STREQ(root_.attribute("id").value(), "frei0r.peel");
  EXPECT_STREQ(root_.child_value("name"), "Page Peel");
  EXPECT_GT(std::string(root_.child_value("description")).size(), 20u);
  EXPECT_FALSE(root_.children("parameter").empty());
}

TEST_F(KdenliveDescription, EveryParameterIsThePluginsAtItsIndexWithItsDefault) {
  f0r_instance_t fresh = module_->construct(64, 48);
  ASSERT_NE(fresh, nullptr);
  std::set<int> seen;
  for (const pugi::xml_node& parameter : root_.children("parameter")) {
    const std::string type = parameter.attribute("type").value();
    const std::string fallback = parameter.attribute("default").value();
    const int index = IndexOf(parameter);
    SCOPED_TRACE(testing::Message() << "parameter " << parameter.attribute("name").value()
                                    << " (" << parameter.child_value("name") << ")");
    ASSERT_GE(index, 0) << "not an index of the plug-in's " << info_.num_params << " parameters";
    EXPECT_TRUE(seen.insert(index).second) << "named twice";
    EXPECT_STRNE(parameter.child_value("name"), "") << "no label";
    const f0r_param_info_t p = ParamInfo(index);
    ASSERT_EQ(Frei0rTypeOf(type), p.type) << "Kdenlive type " << type << ", plug-in's " << p.name;

    if (p.type == F0R_PARAM_BOOL) {
      f0r_param_bool value = -1;
      module_->getParam(fresh, &value, index);
      EXPECT_EQ(fallback, value >= 0.5 ? "1" : "0");
    } else if (p.type == F0R_PARAM_STRING) {
      f0r_param_string value = nullptr;
      module_->getParam(fresh, &value, index);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(fallback, value);
      // Every choice of the list is one the plug-in takes: it reads back.
      f0r_instance_t other = module_->construct(64, 48);
      ASSERT_NE(other, nullptr);
      for (const std::string& choice : Split(parameter.attribute("paramlist").value(), ';')) {
        f0r_param_string set = const_cast<char*>(choice.c_str());
        module_->setParam(other, &set, index);
        module_->getParam(other, &value, index);
        EXPECT_STREQ(value, choice.c_str());
      }
      module_->destruct(other);
    } else if (p.type == F0R_PARAM_COLOR) {
      f0r_param_color_t value{-1, -1, -1};
      module_->getParam(fresh, &value, index);
      const std::vector<int> want = {static_cast<int>(std::lround(value.r * 255)),
                                     static_cast<int>(std::lround(value.g * 255)),
                                     static_cast<int>(std::lround(value.b * 255))};
      EXPECT_EQ(ColourBytes(fallback), want) << fallback;
    } else if (type == "switch") {
      // Off plays the default keyframes, from the plug-in's default at the
      // first frame; on plays the same keyframes backwards.
      f0r_param_double value = -1;
      module_->getParam(fresh, &value, index);
      const auto off = Keyframes(fallback);
      const auto on = Keyframes(parameter.attribute("max").value());
      ASSERT_GE(off.size(), 2u) << fallback;
      EXPECT_EQ(parameter.attribute("min").value(), fallback);
      EXPECT_EQ(off.front().second, value);
      ASSERT_EQ(on.size(), off.size());
      for (size_t k = 0; k < off.size(); ++k) {
        EXPECT_EQ(on[k].first, off[k].first);
        EXPECT_EQ(on[k].second, off[off.size() - 1 - k].second);
      }
    } else {
      // Kdenlive saves the default as written and shows a value times
      // factor, clamped to min..max: the default is in the plug-in's units
      // and, times factor, within the range shown.
      f0r_param_double value = -1;
      module_->getParam(fresh, &value, index);
      const double factor = parameter.attribute("factor").as_double(1.0);
      EXPECT_EQ(std::stod(fallback), value);
      EXPECT_GE(std::stod(fallback) * factor, parameter.attribute("min").as_double());
      EXPECT_LE(std::stod(fallback) * factor, parameter.attribute("max").as_double());
    }
  }
  module_->destruct(fresh);
}

// A page has four corners: the list names four, each one the plug-in takes
// (it reads back) and each drawing a different frame.
TEST_F(KdenliveDescription, CornerListIsTheCornersThePluginDraws) {
  const pugi::xml_node list = root_.find_child_by_attribute("parameter", "type", "list");
  ASSERT_TRUE(list);
  const int index = IndexOf(list);
  ASSERT_GE(index, 0);
  EXPECT_STREQ(ParamInfo(index).name, "corner");
  const std::vector<std::string> names = Split(list.attribute("paramlist").value(), ';');
  const std::vector<std::string> labels = Split(list.child_value("paramlistdisplay"), ',');
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(labels.size(), names.size());

  const RgbaPicture a = peel_test::NoisePicture(40, 30, 5), b = peel_test::NoisePicture(40, 30, 6);
  std::set<std::vector<uint8_t>> frames;
  for (size_t k = 0; k < names.size(); ++k) {
    f0r_instance_t self = module_->construct(40, 30);
    ASSERT_NE(self, nullptr);
    f0r_param_string set = const_cast<char*>(names[(k + 1) % names.size()].c_str());
    module_->setParam(self, &set, index);
    set = const_cast<char*>(names[k].c_str());
    module_->setParam(self, &set, index);
    f0r_param_string got = nullptr;
    module_->getParam(self, &got, index);
    const std::string gotName = got != nullptr ? got : "(null)";  // the instance's own string
    module_->destruct(self);
    EXPECT_EQ(gotName, names[k]) << "the plug-in does not take " << names[k];
    frames.insert(peel_test::RenderWithModule(*module_, a, b,
                                              {0.3, names[k].c_str(), false, {0, 0, 0}})
                      .bytes);
  }
  EXPECT_EQ(frames.size(), names.size()) << "two names draw the same corner";
}

}  // namespace
