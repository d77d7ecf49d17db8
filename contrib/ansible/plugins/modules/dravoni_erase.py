#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import annotations

DOCUMENTATION = r"""
module: dravoni_erase
short_description: Erase files and folders beyond recovery with Dravoni
description:
  - Runs C(dravoni-cli erase --json) on the managed host. Each path is overwritten with the passes of the
    standard, read back, renamed and removed; links are removed themselves, never followed, and no mount
    point below a folder is entered. The run is recorded in the host's erasure history.
  - In check mode nothing is erased; the result lists what would be (C(dravoni-cli erase --dry-run)).
  - The task fails, with the program's reason, unless every path was erased.
extends_documentation_fragment:
  - dravoni.erasure.common
  - dravoni.erasure.common.run
options:
  paths:
    description: The files and folders to erase, as absolute paths.
    type: list
    elements: path
    required: true
"""

EXAMPLES = r"""
- name: Erase a departed user's home
  dravoni.erasure.dravoni_erase:
    paths: [/home/departed]
    standard: 4
    report: /var/tmp/erase-home.json
"""

RETURN = r"""
key:
  description: The history key the run was recorded under ("yyyy-MM-dd HH-mm-ss").
  returned: when the run was recorded
  type: str
outcome:
  description: done, failures, refused, verify-failed, not-found or interrupted.
  returned: always
  type: str
entries:
  description: One entry per path, with its outcome and whether it was erased.
  returned: always
  type: list
caveats:
  description: What the storage may keep past an overwrite (flash, copy-on-write), as the program says it.
  returned: always
  type: list
report:
  description: The report written with I(report).
  returned: always
  type: str
ansible_facts:
  description: The whole result object as C(dravoni_erase).
  returned: always
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravoni.erasure.plugins.module_utils import dravoni_cli


def main():
    spec = dict(dravoni_cli.common_argument_spec(), **dravoni_cli.run_argument_spec())
    spec.update(paths=dict(type="list", elements="path", required=True))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    arguments = dravoni_cli.run_arguments(module) + ["--"] + module.params["paths"]
    result, _, stderr = dravoni_cli.run(module, ["erase"], arguments)
    dravoni_cli.finish_run(module, result, stderr, "dravoni_erase")


if __name__ == "__main__":
    main()
