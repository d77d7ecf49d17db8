# The LUKS test makes loop devices like the volume tests: they take turns.
# dravoni-cli is what it runs.
foreach(t tst_purge_luks tst_purge_polkit tst_purge_dialog)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK udisks)
    add_dependencies(${t} dravoni-cli)
  endif()
endforeach()
# The polkit test reaches polkitd over the system bus, which the volume tests' fixture keeps up,
# and declares our actions to it, as the uninstaller's polkit test does: they take turns.
if(TEST tst_purge_polkit)
  set_tests_properties(tst_purge_polkit PROPERTIES FIXTURES_REQUIRED udisks RESOURCE_LOCK "udisks;polkit")
endif()

# The device paths this host lacks (NVMe, AHCI), in a QEMU guest booted from
# Debian's kernel package, which the script fetches once into the build
# folder; it skips (77) only when the package cannot be had. One guest at a
# time: TCG takes a core for itself.
add_test(NAME purge_guest
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/system/purge/guest/run-guest.sh ${CMAKE_BINARY_DIR})
set_tests_properties(purge_guest PROPERTIES LABELS system SKIP_RETURN_CODE 77 TIMEOUT 600
  RESOURCE_LOCK qemu)
