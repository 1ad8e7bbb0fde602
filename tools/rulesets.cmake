# Rule-set seed files under assets/rules (committed; `cmake --build <dir> --target
# rule_set_seeds` writes them again).
add_executable(nimbara-rule-set-seeds ${CMAKE_CURRENT_LIST_DIR}/rulesets/rule_set_seed_gen.cpp)
target_link_libraries(nimbara-rule-set-seeds PRIVATE nimbara_warnings)
add_custom_target(rule_set_seeds
  COMMAND nimbara-rule-set-seeds ${PROJECT_SOURCE_DIR}/assets/rules
  COMMENT "Writing the rule-set seeds to assets/rules" VERBATIM)
