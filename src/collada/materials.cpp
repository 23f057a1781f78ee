// SPDX-License-Identifier: MIT
// <material> -> <effect> -> (colour | sampler -> surface -> <image>) mapped to a Material and
// its Texture. Opacity: new exporters keep it in the diffuse alpha (with an RGB_ZERO
// <transparent>); SketchUp 6/7 and the 3D Warehouse write <transparency> as 1 - opacity.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "collada/document.h"
#include "collada/exporter_names.h"
#include "collada/image_info.h"

namespace tavrin::collada {
namespace {

// Clamping first keeps lround's result within 0..255, so the cast cannot wrap; 0.5 gives 127.5,
// which rounds to 128.
std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// The <newparam> of that sid in the effect or its profile.
pugi::xml_node FindParam(pugi::xml_node effect, pugi::xml_node profile, std::string_view sid) {
  // The profile is searched before the effect, so its parameter wins when both declare the same
  // sid.
  for (pugi::xml_node scope : {profile, effect})
    for (pugi::xml_node param : scope.children("newparam"))
      if (sid == param.attribute("sid").value()) return param;
  // An empty pugixml node yields empty nodes and empty strings in turn, which lets ImagePath chain
  // lookups without testing each step.
  return {};
}

// The image path the sampler chain ends in; empty with `problem` set when it breaks.
std::string ImagePath(Document& doc, pugi::xml_node effect, pugi::xml_node profile,
                      std::string_view sampler_sid, std::string* problem) {
  pugi::xml_node image;
  // A full chain goes from the sampler's sid to its <source>, which is the sid of a surface
  // parameter, whose <init_from> is the id of an <image>.
  if (pugi::xml_node sampler = FindParam(effect, profile, sampler_sid).child("sampler2D")) {
    const std::string_view surface_sid = sampler.child_value("source");
    const pugi::xml_node surface = FindParam(effect, profile, surface_sid).child("surface");
    const std::string_view image_id = surface.child_value("init_from");
    image = doc.FindId(image_id);
  } else {
    image = doc.FindId(sampler_sid);  // some writers name the image directly
  }
  // An id can belong to an element of another kind, so the name is tested as well as the node's
  // presence.
  if (!image || std::strcmp(image.name(), "image") != 0) {
    *problem = "its texture's sampler does not lead to an <image>";
    return {};
  }
  std::string path = ImageFilePath(image);
  if (path.empty()) *problem = "its <image> names no file";
  return path;
}

double ChannelAverage(const double* rgba) { return (rgba[0] + rgba[1] + rgba[2]) / 3.0; }

// The shading element of an effect's profile (lambert, phong, blinn or constant), or none.
pugi::xml_node ShaderOf(pugi::xml_node profile) {
  // Only the first <technique> is looked at, and the first matching child in document order is
  // taken.
  for (pugi::xml_node child : profile.child("technique").children()) {
    const std::string_view kind = child.name();
    if (kind == "lambert" || kind == "phong" || kind == "blinn" || kind == "constant") return child;
  }
  return {};
}

// The opacity of a shader whose colour is `rgba` (`has_color`: given in the document).
double OpacityOf(pugi::xml_node shader, const double* rgba, bool has_color, bool old_exporter) {
  // The colour's alpha is preferred to <transparent>, which is consulted only when the document
  // gives no colour, as with a textured shader. With none of these sources present the result is
  // 1, opaque.
  const pugi::xml_node transparent = shader.child("transparent");
  double transparency = 1;
  const bool has_transparency = shader.child("transparency");
  if (has_transparency)
    ParseFixedDoubles(shader.child("transparency").child("float"), &transparency, 1);
  const std::string_view opaque = transparent.attribute("opaque").value();
  double opacity = 1;
  if (old_exporter) {
    // A written transparency of 0.25 gives opacity 0.75; without the element the material stays
    // opaque, whatever alpha its colour has.
    if (has_transparency) opacity = 1 - transparency;  // written inverted
  } else if (has_color) {
    opacity = rgba[3];
  } else if (opaque == "RGB_ZERO") {
    // With a <transparent> colour of 0.2 0.4 0.6 and a transparency of 0.5, the average 0.4 is
    // halved and the opacity is 0.8.
    double t[4] = {0, 0, 0, 0};
    if (ParseFixedDoubles(transparent.child("color"), t, 4))
      opacity = 1 - ChannelAverage(t) * transparency;
  }
  return std::clamp(opacity, 0.0, 1.0);
}

// What a texture problem's report says of its kind.
const char* TextureProblemText(model::TextureProblemKind kind) {
  // There is no default case, so a compiler that checks enum switches can point out a kind added
  // later; such a kind would otherwise read as a missing image.
  switch (kind) {
    case model::TextureProblemKind::kOutsideModel:
      return "outside the model's folders, not taken";
    case model::TextureProblemKind::kNotDecodable:
      return "not decodable";
    case model::TextureProblemKind::kImageMissing:
      break;
  }
  return "image missing";
}

}  // namespace

std::string ImageFilePath(pugi::xml_node image) {
  pugi::xml_node init = image.child("init_from");
  // The path is either the text of <init_from> itself or, as COLLADA 1.5 writes it, that of a
  // <ref> inside it.
  const char* text = init.child("ref") ? init.child_value("ref") : init.child_value();
  // Decoding comes before trimming, so blanks written as %20 at either end are removed too.
  std::string path = PercentDecode(text);
  path.erase(0, path.find_first_not_of(" \t\r\n"));
  // For a path of blanks alone the string is already empty here; npos + 1 wraps to 0, and erasing
  // from 0 is valid.
  path.erase(path.find_last_not_of(" \t\r\n") + 1);
  return path;
}

// Paths come in document order with repeats kept, and lose their file scheme just as TakeImage
// strips it before reading.
std::vector<std::string> NamedImageFiles(pugi::xml_node collada) {
  std::vector<std::string> paths;
  for (pugi::xml_node library : collada.children("library_images")) {
    for (pugi::xml_node image : library.children("image")) {
      const std::string path = ImageFilePath(image);
      if (!path.empty()) paths.push_back(StripFileScheme(path));
    }
  }
  return paths;
}

// True with an empty `out` means the faces get no material; false means the mapping failed.
// Results are cached by XML node, so each <material> is converted, and warns, once, however many
// faces use it.
bool Document::MaterialFor(pugi::xml_node material, std::optional<model::MaterialIndex>* out) {
  const auto cached = materials_.find(material.internal_object());
  if (cached != materials_.end()) {
    *out = cached->second;
    return true;
  }
  const char* name = material.attribute("name") ? material.attribute("name").value()
                                                : material.attribute("id").value();
  if (exporter::IsPlaceholderMaterial(name)) {
    materials_.emplace(material.internal_object(), std::nullopt);
    *out = std::nullopt;
    return true;
  }
  const pugi::xml_node effect = Resolve(material.child("instance_effect").attribute("url").value(),
                                        "effect", "<material> effect");
  if (!effect) return false;
  const pugi::xml_node profile = effect.child("profile_COMMON");
  const pugi::xml_node shader = ShaderOf(profile);
  // The constant shader has no diffuse channel, so its emission stands in. With no shader at all
  // the lookups come back empty and the material stays white and opaque.
  const pugi::xml_node diffuse =
      shader.child(std::strcmp(shader.name(), "constant") == 0 ? "emission" : "diffuse");

  model::Material result;
  result.name = ToName(name);
  double rgba[4] = {1, 1, 1, 1};
  bool has_color = false;
  if (pugi::xml_node color = diffuse.child("color")) {
    // Four components are tried first, then three for a colour written without alpha.
    if (!ParseFixedDoubles(color, rgba, 4) && !ParseFixedDoubles(color, rgba, 3))
      return Fail(LoadStatus::kParseError, "material '" + std::string(name) + "': bad colour");
    has_color = true;
  }
  const double opacity = OpacityOf(shader, rgba, has_color, old_exporter_);
  result.opacity = opacity;
  result.use_opacity = opacity < 1;
  // The alpha byte comes from the computed opacity, not from rgba[3]. It must be set before
  // MapTexture, which replaces the colour but carries this alpha over.
  result.color = {ToByte(rgba[0]), ToByte(rgba[1]), ToByte(rgba[2]), ToByte(opacity)};
  if (pugi::xml_node texture = diffuse.child("texture"))
    MapTexture(effect, profile, texture, name, has_color, &result);

  const model::MaterialIndex index{static_cast<std::uint32_t>(model_->materials.size())};
  // The push follows MapTexture, which uses the list's size as the index of this material; pushing
  // earlier would shift its records to the next one.
  model_->materials.push_back(std::move(result));
  materials_.emplace(material.internal_object(), index);
  *out = index;
  return true;
}

void Document::MapTexture(pugi::xml_node effect, pugi::xml_node profile, pugi::xml_node texture,
                          const char* name, bool has_color, model::Material* material) {
  TextureRefusal refusal;
  // An empty reason doubles as the success flag: when ImagePath sets one, TakeImage is not called.
  const std::string path =
      ImagePath(*this, effect, profile, texture.attribute("texture").value(), &refusal.reason);
  ReadImage image;
  if (refusal.reason.empty() && TakeImage(path, name, &image, &refusal)) {
    AddTexture(path, image, material);
    return;
  }
  Warn("material '" + std::string(name) + "': " + refusal.reason + "; left untextured");
  model_->texture_problems.push_back(
      {ToName(name), path, refusal.kind, TextureProblemText(refusal.kind),
       model::MaterialIndex{static_cast<std::uint32_t>(model_->materials.size())}});
  // A colour given in the document survives a failed texture; otherwise the default white becomes
  // mid grey, with the alpha kept.
  if (!has_color) material->color = {128, 128, 128, material->color.alpha};
}

bool Document::TakeImage(const std::string& path, const char* name, ReadImage* image,
                         TextureRefusal* refusal) {
  if (!images_) {
    refusal->reason = "image '" + path + "' cannot be reached from a model read from memory";
    return false;
  }
  // The key is the path as written, before its scheme is stripped. Only successful reads are
  // stored, so each material naming an unreadable image gets its own report.
  if (auto found = read_images_.find(path); found != read_images_.end()) {
    *image = found->second;
    return true;
  }
  model::SharedBytes bytes;
  ImageProblem problem;
  if (!images_->ReadShared(StripFileScheme(path), &bytes, &problem)) {
    if (problem.kind == ImageFailure::kOutsideModel)
      refusal->kind = model::TextureProblemKind::kOutsideModel;
    refusal->reason =
        problem.reason.empty() ? "image '" + path + "' cannot be read" : std::move(problem.reason);
    return false;
  }
  ImageHeader header;
  if (!ReadImageHeader(bytes, &header)) {
    *refusal = {model::TextureProblemKind::kNotDecodable, "image '" + path + "' cannot be decoded"};
    return false;
  }
  image->bytes = std::move(bytes);
  // The outside flag and the note describe the latest read, so they are taken before another image
  // is requested.
  image->outside = images_->LastReadOutside();
  if (!images_->LastReadNote().empty())
    Warn("material '" + std::string(name) + "': " + images_->LastReadNote());
  image->width = header.width;
  image->height = header.height;
  // Its average colour is decoded beside the rest of the mapping.
  image->average = average_jobs_->Add(image->bytes);
  // Stored once the averaging job is set, so that later materials copy the same job instead of
  // decoding again.
  read_images_.emplace(path, *image);
  return true;
}

void Document::AddTexture(const std::string& path, const ReadImage& image,
                          model::Material* material) {
  model::Texture tex;
  tex.file_name = ToName(path.c_str());
  tex.width = image.width;
  tex.height = image.height;
  tex.image_bytes = image.bytes;
  tex.outside_model_folder = image.outside;
  // The average colour is left pending (AverageTextureColors).
  material->color = {128, 128, 128, material->color.alpha};
  // The material is not in the list yet; the current size is the index MaterialFor will give it.
  averages_.push_back({static_cast<std::uint32_t>(model_->materials.size()), image.average});
  material->kind = model::MaterialKind::kTextured;
  material->texture = model::TextureIndex{static_cast<std::uint32_t>(model_->textures.size())};
  model_->textures.push_back(std::move(tex));
  // Grows in step with the model's textures, because NoteTexturedFace indexes both with the same
  // value.
  texture_scales_.emplace_back();
}

void Document::AverageTextureColors() {
  // One decode per distinct image path; materials sharing an image share its job. The
  // caller goes on while they run: a conversion writes its first materials, and starts
  // their reductions, while the later images still decode.
  average_jobs_->Close();
  if (averages_.empty()) return;
  // The pending object shares ownership of the jobs. Each entry carries its material's alpha,
  // since an average colour alone would not hold the opacity.
  auto pending = std::make_shared<PendingAverages>(average_jobs_);
  for (const PendingAverage& average : averages_) {
    pending->Add(model::MaterialIndex{average.material}, average.average,
                 model_->materials[average.material].color.alpha);
  }
  model_->pending_colors = std::move(pending);
  averages_.clear();
}

// Called face by face: each adds to its texture's running scale, and the texture is rewritten
// whenever a result is available, so no closing step is needed.
void Document::NoteTexturedFace(std::optional<model::MaterialIndex> material,
                                const model::Face& face, bool back) {
  if (!material) return;
  const auto& texture = model_->materials[material->value].texture;
  if (!texture) return;
  TextureScale& scale = texture_scales_[texture->value];
  scale.AddFace(face, back);
  double s = 1, t = 1;
  if (!scale.Result(&s, &t)) return;
  model::Texture& target = model_->textures[texture->value];
  // A scale that is zero, negative or NaN fails the comparison and becomes 1.
  target.s_scale = s > 0 ? s : 1;
  target.t_scale = t > 0 ? t : 1;
}

}  // namespace tavrin::collada
