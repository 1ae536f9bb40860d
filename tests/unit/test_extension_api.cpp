// The functions native extensions call.
#include <gtest/gtest.h>

#include <mruby.h>
#include <mruby/class.h>
#include <mruby/error.h>
#include <mruby/string.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/extension_api.h"
#include "stream/renderstream.h"

TEST(ExtensionPixelArray, AppendsThePixelArrayCommandToTheSceneBeingWritten)
{
    ASSERT_TRUE(threadstream_init());
    const uint32_t pixels[2] = {0x11223344, 0x55667788};
    // With no scene open, the call returns without writing anything.
    qzv_upload_pixel_array("p", 2, 1, pixels); // no scene: nothing happens

    ThreadStreamPack *pack = renderstream_scene_open();
    ASSERT_NE(pack, nullptr);
    qzv_upload_pixel_array("p", 2, 1, pixels);
    // A width of 0 is refused, so only the first upload ends up in the scene.
    qzv_upload_pixel_array("bad", 0, 1, pixels);
    ASSERT_EQ(renderstream_scene_close(), pack);

    // Reading starts after the scene header, where the commands begin.
    pack->readpos = SCENE_HEADER_BYTES;
    EXPECT_EQ(threadstream_unpack_int(pack), SCENE_TAG_PIXEL_ARRAY);
    EXPECT_STREQ(threadstream_unpack_string(pack, nullptr), "p");
    EXPECT_EQ(threadstream_unpack_int(pack), 2);
    EXPECT_EQ(threadstream_unpack_int(pack), 1);
    int32_t len = 0;
    const void *data = threadstream_unpack_buffer(pack, &len);
    // 2 by 1 pixels at 4 bytes each gives 8 bytes, copied unchanged.
    ASSERT_EQ(len, 8);
    EXPECT_EQ(std::memcmp(data, pixels, 8), 0);
    // The stream ends right after the first command, which confirms that the upload with width 0
    // wrote nothing.
    EXPECT_TRUE(threadstream_eos(pack)) << "an invalid size must not be written";
    threadstream_free(pack);
    threadstream_quit();
}

// An extension called from a draw override runs while a pass is being written: its
// command must not land among the pass's records, where the renderer would read it as one.
TEST(ExtensionPixelArray, AnUploadDuringAPassLandsAfterThePasses)
{
    ASSERT_TRUE(threadstream_init());
    const uint32_t pixels[1] = {0xFF0000FF};
    ThreadStreamPack *scene = renderstream_scene_open();
    ASSERT_NE(scene, nullptr);
    // Builds a scene with one empty pass and makes an upload while that pass is open.
    threadstream_pack_int(scene, SCENE_TAG_RENDER_PASSES);
    renderstream_passes_begin();
    renderstream_pass_begin(scene, 1);
    qzv_upload_pixel_array("p", 1, 1, pixels);
    renderstream_pass_end();
    threadstream_pack_int(scene, SCENE_TAG_END_OF_PASS);
    renderstream_passes_end(scene);
    ASSERT_EQ(renderstream_scene_close(), scene);

    scene->readpos = SCENE_HEADER_BYTES;
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_TAG_RENDER_PASSES);
    // The tag after the passes opener is the end marker, so the upload was held back and written
    // after the passes closed.
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_TAG_END_OF_PASS) << "the pass holds no records";
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_TAG_PIXEL_ARRAY);
    EXPECT_STREQ(threadstream_unpack_string(scene, nullptr), "p");
    threadstream_free(scene);
    threadstream_quit();
}

TEST(ExtensionImages, LoadingThroughTheOldEntryPointAnswersNothing)
{
    int w = 7, h = 7;
    // The old loader returns null for any path; whether it touches w and h is not checked.
    EXPECT_EQ(qzv_load_image("anything.png", &w, &h), nullptr);
    // Freeing null must be accepted.
    qzv_free_image(nullptr);
}

namespace {

// Carries the check and its value through the void pointer that mrb_protect_error hands to the
// callback.
struct Check {
    void (*check)(mrb_state *mrb, mrb_value value);
    mrb_value value;
};

// The message of the TypeError the check raised, "" when it let the value pass.
std::string type_error_of(mrb_state *mrb, void (*check)(mrb_state *, mrb_value), mrb_value value)
{
    Check call = {check, value};
    mrb_bool raised = FALSE;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // mrb_protect_error takes; when the check raises, the result is the exception object and
    // raised is set.
    const mrb_value result = mrb_protect_error(
        mrb,
        [](mrb_state *mrb, void *data) {
            const Check *c = (const Check *)data;
            c->check(mrb, c->value);
            return mrb_nil_value();
        },
        &call, &raised);
    if (!raised) {
        return "";
    }
    // Every failure here is expected to be a TypeError; any other exception fails this
    // expectation, but its message is still returned.
    EXPECT_EQ(mrb_obj_class(mrb, result), E_TYPE_ERROR);
    const mrb_value message = mrb_funcall(mrb, result, "message", 0);
    return std::string(RSTRING_PTR(message), RSTRING_LEN(message));
}

// Two data types with different names, and both free their pointer with mrb_free.
const mrb_data_type counter_type = {"Counter", mrb_free};
const mrb_data_type other_type = {"Other", mrb_free};
// This is a global because check_counter must match the plain check signature and cannot take the
// class as an argument; it is set before any case runs.
RClass *counter_class;

void check_counter(mrb_state *mrb, mrb_value value)
{
    qzv_typecheck_aggregate(mrb, value, counter_class, &counter_type);
}

} // namespace

TEST(ExtensionTypeChecks, PassTheRightValuesAndNameTheWrongOnes)
{
    mrb_state *mrb = mrb_open();
    ASSERT_NE(mrb, nullptr);
    const mrb_value text = mrb_str_new_lit(mrb, "s");
    const mrb_value symbol = mrb_symbol_value(mrb_intern_lit(mrb, "s"));
    const struct {
        void (*check)(mrb_state *, mrb_value);
        mrb_value value;
        const char *message;
    } cases[] = {
        {qzv_typecheck_bool, mrb_nil_value(), ""},
        {qzv_typecheck_bool, mrb_true_value(), ""},
        {qzv_typecheck_bool, mrb_false_value(), ""},
        {qzv_typecheck_bool, mrb_fixnum_value(5), "wrong argument type Fixnum (expected true or false)"},
        {qzv_typecheck_bool, symbol, "wrong argument type Symbol (expected true or false)"},
        {qzv_typecheck_bool, text, "wrong argument type String (expected true or false)"},
        {qzv_typecheck_float, mrb_float_value(mrb, 1.5), ""},
        {qzv_typecheck_int, mrb_fixnum_value(1), ""},
        {check_counter, mrb_nil_value(), "wrong argument type nil (expected Counter)"},
        {check_counter, mrb_fixnum_value(5), "wrong argument type Fixnum (expected Counter)"},
        {check_counter, symbol, "wrong argument type Symbol (expected Counter)"},
        {check_counter, text, "wrong argument type String (expected Counter)"},
    };
    // The case table is built before the class exists, which works because counter_class is read
    // only when check_counter runs.
    counter_class = mrb_define_class(mrb, "Counter", mrb->object_class);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(type_error_of(mrb, c.check, c.value), c.message);
    }
    // The VM's own check for the numeric types.
    EXPECT_NE(type_error_of(mrb, qzv_typecheck_float, mrb_fixnum_value(1)), "");
    EXPECT_NE(type_error_of(mrb, qzv_typecheck_int, mrb_float_value(mrb, 1.0)), "");

    // Data objects match by their type's name.
    const mrb_value counter = mrb_obj_value(mrb_data_object_alloc(mrb, counter_class, nullptr, &counter_type));
    // Same class but a data type with another name, so the check fails; the message still names
    // the class, Counter, on both sides.
    const mrb_value other = mrb_obj_value(mrb_data_object_alloc(mrb, counter_class, nullptr, &other_type));
    EXPECT_EQ(type_error_of(mrb, check_counter, counter), "");
    EXPECT_EQ(type_error_of(mrb, check_counter, other), "wrong argument type Counter (expected Counter)");
    mrb_close(mrb);
}

TEST(ExtensionHelpers, ValuesClassesAndForeignObjects)
{
    mrb_state *mrb = mrb_open();
    ASSERT_NE(mrb, nullptr);
    const mrb_value number = qzv_float_value(mrb, 2.5);
    EXPECT_TRUE(mrb_float_p(number));
    EXPECT_EQ(mrb_float(number), 2.5);
    // These return the VM's RuntimeError and ArgumentError classes for extensions to raise.
    EXPECT_EQ(qzv_getruntime_error(mrb), E_RUNTIME_ERROR);
    EXPECT_EQ(qzv_getargument_error(mrb), E_ARGUMENT_ERROR);

    // Owned buffers go with their record (the leak check of the sanitized build sees the rest).
    QzvForeignObject *owning = (QzvForeignObject *)malloc(sizeof(QzvForeignObject));
    *owning = {QZV_FOREIGN_BUFFER, malloc(16), 1};
    // With ownership flag 1, the buffer is freed along with the record.
    qzv_free_foreign_object(mrb, owning);
    static char borrowed[16];
    QzvForeignObject *lending = (QzvForeignObject *)malloc(sizeof(QzvForeignObject));
    *lending = {QZV_FOREIGN_BUFFER, borrowed, 0};
    // With flag 0, the static buffer is only borrowed, so only the record is freed; a null object
    // is accepted too.
    qzv_free_foreign_object(mrb, lending);
    qzv_free_foreign_object(mrb, nullptr);
    mrb_close(mrb);
}
