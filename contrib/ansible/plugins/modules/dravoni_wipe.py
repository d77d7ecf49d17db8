#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import annotations

DOCUMENTATION = r"""
module: dravoni_wipe
short_description: Overwrite the free space of a volume, or a whole volume, with Dravoni
description:
  - Runs C(dravoni-cli wipe-free --json) (I(mode=free)) or C(dravoni-cli wipe-volume --json) (I(mode=volume))
    on the managed host. A free-space wipe fills what the file system hands out as free with each pass of the
    standard and reads the last pass back; the files on the volume stay. A whole-volume wipe reformats the
    volume first and destroys every file on it, so it needs I(confirm=true).
  - The volume is named by its mount point, its name or its device node. NTFS, read-only and unmounted
    volumes are refused, and so is the system or home volume for a whole-volume wipe.
  - In check mode nothing is written; the result says what would be wiped.
  - The task fails, with the program's reason, unless everything the run set out to overwrite was.
extends_documentation_fragment:
  - dravoni.erasure.common
  - dravoni.erasure.common.run
options:
  volume:
    description: The mounted volume (mount point, name or device node).
    type: str
    required: true
  mode:
    description: C(free) for the free space, C(volume) for the whole volume.
    type: str
    choices: [free, volume]
    default: free
  confirm:
    description: Required for I(mode=volume), which destroys every file on the volume.
    type: bool
    default: false
"""

EXAMPLES = r"""
- name: Wipe the free space of /srv
  dravoni.erasure.dravoni_wipe:
    volume: /srv
    standard: 0
"""

RETURN = r"""
key:
  description: The history key the run was recorded under.
  returned: when the run was recorded
  type: str
outcome:
  description: done, failures, refused, verify-failed, not-found or interrupted.
  returned: always
  type: str
entries:
  description: The volume's outcome (passes, bytes written and read back, what stayed unreached), and for a
    whole-volume wipe what the reformat left and was shredded.
  returned: always
  type: list
caveats:
  description: What the fill cannot reach on this volume, as the program says it.
  returned: always
  type: list
ansible_facts:
  description: The whole result object as C(dravoni_wipe).
  returned: always
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravoni.erasure.plugins.module_utils import dravoni_cli


def main():
    spec = dict(dravoni_cli.common_argument_spec(), **dravoni_cli.run_argument_spec())
    spec.update(volume=dict(type="str", required=True),
                mode=dict(type="str", choices=["free", "volume"], default="free"),
                confirm=dict(type="bool", default=False))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    whole = p["mode"] == "volume"
    arguments = dravoni_cli.run_arguments(module, confirmed=whole and p["confirm"]) + [p["volume"]]
    result, _, stderr = dravoni_cli.run(module, ["wipe-volume" if whole else "wipe-free"], arguments)
    dravoni_cli.finish_run(module, result, stderr, "dravoni_wipe")


if __name__ == "__main__":
    main()
