/*
 * Copies Java's parameter object into the library's struct field by field, and copies the four
 * image sizes back. Both directions go through forImageSizes, so they use the same names in the
 * same order. A read stops at the first field that fails, and only a complete one goes on to
 * resolve the format and log the result. The image planes stay null here, and buildCapture
 * allocates them later.
 */
#include "jni/parameters.h"

#include <android/log.h>

namespace bridge {
namespace {

constexpr const char* kTag = "WideShot";

void logParam(const kavrin_WideShotParam& param) {
  const auto line = [](const char* label, int32_t value) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%-27s[%d]", label, value);
  };
  line("mode", param.mode);
  // The format is null when its name was not in the table, and %s must not be given null.
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%-27s[%s]", "p_format_str", param.format ? param.format : "(null)");
  line("direction", param.direction);
  line("preview_width", param.preview_width);
  line("preview_height", param.preview_height);
  line("still_width", param.still_width);
  line("still_height", param.still_height);
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%-27s[%f]", "angle_of_view_degree", param.angle_of_view_degree);
  line("preview_shrink_ratio", param.preview_shrink_ratio);
  line("preview_image.width", param.preview_image.width);
  line("preview_image.height", param.preview_image.height);
  line("dst_image.width", param.dst_image.width);
  line("dst_image.height", param.dst_image.height);
  line("output_rotation", param.output_rotation);
  line("draw_cur_mage", param.draw_cur_image);
  line("use_threshold", param.use_threshold);
  line("far_threshold", param.far_threshold);
}

// Applies `access` to the name and the member of each size, until it fails.
template <class Param, class Access>
bool forImageSizes(Param* param, Access access) {
  // The && stops at the first failure, so a write that fails at the third size has already changed
  // the first two in Java's object.
  return access("preview_img_width", param->preview_image.width) &&
         access("preview_img_height", param->preview_image.height) && access("dst_img_width", param->dst_image.width) &&
         access("dst_img_height", param->dst_image.height);
}

}  // namespace

LibraryStatus readPanoramaParam(JNIEnv* jni, jobject object, kavrin_WideShotParam* param,
                                BridgeFormatCode* formatCode) {
  const JavaFields fields(jni, object);
  // Generic because the members differ in type: the type of each one decides how `get` reads the
  // field.
  const auto read = [&fields](const char* name, auto& member) { return fields.get(name, &member); };
  *param = {};
  jobject format = nullptr;
  const bool isComplete =
      read("mode", param->mode) && read("direction", param->direction) &&
      fields.get("format", "Ljava/lang/String;", &format) && read("preview_width", param->preview_width) &&
      read("preview_height", param->preview_height) && read("still_width", param->still_width) &&
      read("still_height", param->still_height) && read("angle_of_view_degree", param->angle_of_view_degree) &&
      read("preview_shrink_ratio", param->preview_shrink_ratio) && forImageSizes(param, read) &&
      read("output_rotation", param->output_rotation) && read("draw_cur_image", param->draw_cur_image) &&
      read("use_threshold", param->use_threshold) && read("far_threshold", param->far_threshold);
  // Still null if the chain stopped before the format, which is why isComplete is tested before
  // the string is.
  const JavaString formatName(jni, static_cast<jstring>(format));
  if (!isComplete) return kErrorArgument;
  KVR_TRY(formatName.status());
  if (!formatName.text()) return kErrorArgument;

  *formatCode = getFormatCode(formatName.text());
  // The text of formatName does not outlive this function, so the struct takes the string that
  // belongs to the code. A name that is not known still ends in kOk here; buildCapture is what
  // turns it down, with kErrorUnsupported.
  param->format = getFormatName(*formatCode);
  logParam(*param);
  return kOk;
}

LibraryStatus writeImageSizes(JNIEnv* jni, jobject object, const kavrin_WideShotParam* param) {
  const JavaFields fields(jni, object);
  const auto write = [&fields](const char* name, int32_t value) { return fields.set(name, value); };
  return forImageSizes(param, write) ? kOk : kErrorArgument;
}

}  // namespace bridge
