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
options:
  paths:
    description: The files and folders to erase, as absolute paths.
    type: list
    elements: path
    required: true
  standard:
    description: The erasure standard, 0 to 7; without it the host's stored choice applies.
    type: int
  verify:
    description: Read every file back after the last pass.
    type: bool
    default: true
  report:
    description: Write the run's report to this file on the host (.json or .html) right after the run.
    type: path
  history_db:
    description: The history database to record the run in (made when missing), instead of the user's own.
    type: path
  resources:
    description: The folder of the settings file and history of a portable installation.
    type: path
  cli:
    description: The dravoni-cli program.
    type: path
    default: dravoni-cli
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
    spec = dravoni_cli.common_argument_spec()
    spec.update(paths=dict(type="list", elements="path", required=True),
                standard=dict(type="int", choices=list(range(8))),
                verify=dict(type="bool", default=True),
                report=dict(type="path"))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    arguments = []
    if p["standard"] is not None:
        arguments += ["--standard", str(p["standard"])]
    if not p["verify"]:
        arguments.append("--no-verify")
    if module.check_mode:
        arguments.append("--dry-run")
    elif p["report"]:
        arguments += ["--report", p["report"]]
    arguments += ["--"] + p["paths"]
    result, _, stderr = dravoni_cli.run(module, ["erase"], arguments)
    dravoni_cli.finish_run(module, result, stderr, "dravoni_erase")


if __name__ == "__main__":
    main()
