# Sources compiled on their own instead of in a batch: each defines a file-local helper under a name
# that another source of its batch uses too. Renaming the helper is the better fix; until then a
# source listed here builds alone (and stays correct when batches shift).
set(_orvane_unity_alone
    app/collage/sticker_catalogue.cpp
    app/desktop/artwork/program_icons.cpp
    app/desktop/artwork/system_icons.cpp
    app/desktop/era_taskbar.cpp
    app/desktop/skin_artist.cpp
    app/desktop/skin_scene_view.cpp
    app/effects/cctv_effect.cpp
    app/effects/crt_effect.cpp
    app/effects/datamosh2_effect.cpp
    app/effects/datamosh_effect.cpp
    app/effects/depth_effect.cpp
    app/effects/night_vision_effect.cpp
    app/effects/specimen_effect.cpp
    app/lab/bench/sound_bench.cpp
    app/model/clap_switch.cpp
    app/model/collage_settings.cpp
    app/model/record_settings.cpp
    app/model/sound_input.cpp
    app/model/sound_lab.cpp
    app/shell/desk_style_wiring.cpp
    app/shell/take_state.cpp
    app/shell/wallpaper_commands.cpp
    app/stage/window_shape.cpp
    core/sound/pitch_finder.cpp
    core/sound/sound_tag.cpp
    tests/app/collage/sticker_download_test.cpp
    tests/app/collage/sticker_frames_test.cpp
    tests/app/desktop/skin_artist_test.cpp
    tests/app/effects/cctv_overlay_test.cpp
    tests/app/effects/crt_effect_test.cpp
    tests/app/effects/datamosh2_effect_test.cpp
    tests/app/effects/datamosh_effect_test.cpp
    tests/app/effects/dither_effect_test.cpp
    tests/app/effects/glyphs_effect_test.cpp
    tests/app/effects/night_vision_effect_test.cpp
    tests/app/effects/receipt_effect_test.cpp
    tests/app/effects/slice_glitch_effect_test.cpp
    tests/app/effects/specimen_effect_test.cpp
    tests/app/effects/specimen_overlay_test.cpp
    tests/app/lab/lab_windows_test.cpp
    tests/app/recording/recorder_test.cpp
    tests/app/shell/hud_run_test.cpp
    tests/app/shell/onboarding_run_test.cpp
    tests/app/shell/quit_hot_key_test.cpp
    tests/app/shell/second_instance_test.cpp
    tests/app/shell/stems_wiring_test.cpp
    tests/app/shell/take_flow_test.cpp
    tests/app/sound/microphone_source_test.cpp
    tests/app/sound/sound_listener_test.cpp
    tests/app/sound/video_sound_test.cpp
    tests/app/sound/yamnet_classifier_test.cpp
    tests/app/sources/frame_dump_test.cpp
    tests/app/sources/latest_frame_worker_test.cpp
    tests/app/sources/model_library_test.cpp
    tests/app/sources/motion_pipeline_test.cpp
    tests/app/sources/part_detector_test.cpp
    tests/app/sources/part_finder_test.cpp
    tests/app/sources/scene_reader_test.cpp
    tests/app/sources/test_pattern_source_test.cpp
    tests/core/window/box_smoother_test.cpp
)

# Marks the sources above in the folder whose targets compile them; called once every folder is read.
function(orvane_unity_exclusions)
  foreach(_f ${_orvane_unity_alone})
    string(REGEX MATCH "^[^/]+" _top "${_f}")
    if((_top STREQUAL "tests" AND NOT ORVANE_BUILD_TESTS) OR (_top STREQUAL "bench" AND NOT ORVANE_BUILD_BENCH)
       OR (ORVANE_CORE_ONLY AND NOT _top STREQUAL "core" AND NOT _top STREQUAL "tests"))
      continue()
    endif()
    set_source_files_properties("${PROJECT_SOURCE_DIR}/${_f}" DIRECTORY "${PROJECT_SOURCE_DIR}/${_top}"
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
