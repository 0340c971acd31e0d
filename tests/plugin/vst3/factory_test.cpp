// The module as a host meets it: the factory's classes, creation and its failures, the
// interfaces of an instance, its buses and the layouts it serves.
#include <cstring>

#include "tests/plugin/vst3/vst3_fixture.h"

namespace vst3test {
namespace {

v3_plugin_factory** factory() {
    return module().factory();
}

TEST(Vst3Factory, OneAudioModuleClassWithItsInfo) {
    v3_plugin_factory** f = factory();
    ASSERT_TRUE(f);
    v3_factory_info info{};
    ASSERT_EQ(v3_cpp_obj(f)->get_factory_info(f, &info), V3_OK);
    EXPECT_STREQ(info.vendor, "seqsynth");
    EXPECT_EQ(info.flags, 0x10);  // unicode
    ASSERT_EQ(v3_cpp_obj(f)->num_classes(f), 1);

    v3_class_info c1{};
    ASSERT_EQ(v3_cpp_obj(f)->get_class_info(f, 0, &c1), V3_OK);
    EXPECT_EQ(std::memcmp(c1.class_id, kClassId, sizeof(v3_tuid)), 0);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "seqsynth");
    EXPECT_NE(v3_cpp_obj(f)->get_class_info(f, 1, &c1), V3_OK);

    v3_plugin_factory_2** f2 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(f, v3_plugin_factory_2_iid, &f2), V3_OK);
    v3_class_info_2 c2{};
    ASSERT_EQ(v3_cpp_obj(f2)->get_class_info_2(f2, 0, &c2), V3_OK);
    EXPECT_EQ(std::memcmp(c2.class_id, kClassId, sizeof(v3_tuid)), 0);
    EXPECT_STREQ(c2.sub_categories, "Instrument|Synth");
    EXPECT_STREQ(c2.vendor, "seqsynth");
    EXPECT_STREQ(c2.version, "1.0.0");
    EXPECT_EQ(c2.class_flags, 0u);  // processor and controller run in one process

    v3_plugin_factory_3** f3 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(f, v3_plugin_factory_3_iid, &f3), V3_OK);
    v3_class_info_3 c3{};
    ASSERT_EQ(v3_cpp_obj(f3)->get_class_info_utf16(f3, 0, &c3), V3_OK);
    EXPECT_EQ(fromUtf16(c3.name, 64), "seqsynth");
    EXPECT_EQ(fromUtf16(c3.vendor, 64), "seqsynth");
    EXPECT_STREQ(c3.sub_categories, "Instrument|Synth");
}

TEST(Vst3Factory, CreationWithAnUnknownClassOrInterfaceFailsCleanly) {
    v3_plugin_factory** f = factory();
    const v3_tuid otherClass = V3_ID(0x5E95A7F1, 0x2C3B4D1E, 0x9A0B5C6D, 0x73796E75);
    const v3_tuid unknownInterface = V3_ID(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
    struct Case {
        const char* name;
        const uint8_t* classId;
        const uint8_t* iid;
    };
    const Case kCases[] = {{"unknown class", otherClass, v3_component_iid},
                           {"unknown interface", kClassId, unknownInterface},
                           {"the factory's interface", kClassId, v3_plugin_factory_iid}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        void* object = reinterpret_cast<void*>(1);
        EXPECT_NE(v3_cpp_obj(f)->create_instance(f, c.classId, c.iid, &object), V3_OK);
        EXPECT_EQ(object, nullptr);
    }
    // Every interface of the one object, created through any of them.
    for (const uint8_t* iid : {v3_component_iid, v3_audio_processor_iid, v3_edit_controller_iid, v3_funknown_iid}) {
        void* object = nullptr;
        ASSERT_EQ(v3_cpp_obj(f)->create_instance(f, kClassId, iid, &object), V3_OK);
        ASSERT_TRUE(object);
        auto** unknown = static_cast<v3_funknown**>(object);
        v3_component** component = nullptr;
        ASSERT_EQ(v3_cpp_obj_query_interface(unknown, v3_component_iid, &component), V3_OK);
        EXPECT_EQ(v3_cpp_obj_unref(component), 1u);
        EXPECT_EQ(v3_cpp_obj_unref(unknown), 0u);
    }
}

TEST(Vst3Factory, AnInstanceIsItsOwnControllerAndAnswersNoOtherInterface) {
    Instance synth(module());
    ASSERT_TRUE(synth.component());
    v3_tuid controllerClass{};
    EXPECT_NE(v3_cpp_obj(synth.component())->get_controller_class_id(synth.component(), controllerClass), V3_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(v3_cpp_obj_query_interface(synth.component(), v3_connection_point_iid,
                                         reinterpret_cast<v3_connection_point***>(&none)),
              V3_NO_INTERFACE);
    EXPECT_EQ(none, nullptr);
    v3_process_context_requirements** needs = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(synth.processor(), v3_process_context_requirements_iid, &needs), V3_OK);
    const uint32_t flags = v3_cpp_obj(needs)->get_process_context_requirements(needs);
    EXPECT_TRUE(flags & V3_PROCESS_CTX_NEED_TEMPO);
    EXPECT_TRUE(flags & V3_PROCESS_CTX_NEED_PROJECT_TIME);
    EXPECT_TRUE(flags & V3_PROCESS_CTX_NEED_TRANSPORT_STATE);
    v3_cpp_obj_unref(needs);
}

TEST(Vst3Factory, BusesAndTheLayoutsServed) {
    Instance synth(module());
    v3_component** c = synth.component();
    ASSERT_TRUE(c);
    struct Bus {
        int32_t type, direction, channels;
        const char* name;
    };
    const Bus kBuses[] = {{V3_AUDIO, V3_INPUT, 1, "Live input"}, {V3_AUDIO, V3_OUTPUT, 2, "Output"},
                          {V3_EVENT, V3_INPUT, 16, "Keys"}};
    for (const Bus& b : kBuses) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(v3_cpp_obj(c)->get_bus_count(c, b.type, b.direction), 1);
        v3_bus_info info{};
        ASSERT_EQ(v3_cpp_obj(c)->get_bus_info(c, b.type, b.direction, 0, &info), V3_OK);
        EXPECT_EQ(info.channel_count, b.channels);
        EXPECT_EQ(fromUtf16(info.bus_name, 128), b.name);
        EXPECT_EQ(info.bus_type, V3_MAIN);
        EXPECT_NE(v3_cpp_obj(c)->get_bus_info(c, b.type, b.direction, 1, &info), V3_OK);
    }
    EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_EVENT, V3_OUTPUT), 0);

    v3_audio_processor** p = synth.processor();
    v3_speaker_arrangement arrangement = 0;
    ASSERT_EQ(v3_cpp_obj(p)->get_bus_arrangement(p, V3_INPUT, 0, &arrangement), V3_OK);
    EXPECT_EQ(arrangement, static_cast<v3_speaker_arrangement>(V3_SPEAKER_M));
    ASSERT_EQ(v3_cpp_obj(p)->get_bus_arrangement(p, V3_OUTPUT, 0, &arrangement), V3_OK);
    EXPECT_EQ(arrangement, static_cast<v3_speaker_arrangement>(V3_SPEAKER_L | V3_SPEAKER_R));

    const v3_speaker_arrangement mono = V3_SPEAKER_M, stereo = V3_SPEAKER_L | V3_SPEAKER_R,
                                 surround = stereo | V3_SPEAKER_C | V3_SPEAKER_LFE | V3_SPEAKER_LS | V3_SPEAKER_RS;
    struct Layout {
        std::vector<v3_speaker_arrangement> in, out;
        bool served;
    };
    const Layout kLayouts[] = {{{mono}, {stereo}, true},  {{stereo}, {stereo}, false}, {{mono}, {mono}, false},
                               {{mono}, {surround}, false}, {{}, {stereo}, false},       {{mono}, {stereo, stereo}, false}};
    for (const Layout& l : kLayouts) {
        auto in = l.in, out = l.out;
        EXPECT_EQ(v3_cpp_obj(p)->set_bus_arrangements(p, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                                      static_cast<int32_t>(out.size())) == V3_OK,
                  l.served);
    }
    EXPECT_EQ(v3_cpp_obj(p)->can_process_sample_size(p, V3_SAMPLE_32), V3_OK);
    EXPECT_NE(v3_cpp_obj(p)->can_process_sample_size(p, V3_SAMPLE_64), V3_OK);
    v3_process_setup doubles{V3_REALTIME, V3_SAMPLE_64, 512, 44100.0};
    EXPECT_NE(v3_cpp_obj(p)->setup_processing(p, &doubles), V3_OK);
    v3_process_setup noRate{V3_REALTIME, V3_SAMPLE_32, 512, 0.0};
    EXPECT_NE(v3_cpp_obj(p)->setup_processing(p, &noRate), V3_OK);
}

}  // namespace
}  // namespace vst3test
