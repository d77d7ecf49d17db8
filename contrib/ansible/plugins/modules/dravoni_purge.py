#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import annotations

DOCUMENTATION = r"""
module: dravoni_purge
short_description: Erase a whole device with its own sanitize, format or crypto-erase, through Dravoni
description:
  - Runs C(dravoni-cli purge DEVICE --method METHOD --yes --json) on the managed host. Only a method the
    device reported is run; the system or home disk, a device with a mounted volume or swap, and a device
    another one is stacked on are refused. Samples are read back before and after and compared with what the
    method promises; a device that says success and keeps its data fails the task ("verify-failed").
  - Everything on the device is destroyed, so the task needs I(confirm=true).
  - In check mode nothing is sent to the device; the result holds the device's facts.
  - Needs administrator rights on the host (become), or polkit asks for them.
extends_documentation_fragment:
  - dravoni.erasure.common
options:
  device:
    description: The whole device (/dev/nvme0n1) or LUKS container.
    type: path
    required: true
  method:
    description: The purge method, as C(dravoni-cli device info) lists the device's.
    type: str
    required: true
    choices: [nvme-sanitize-block, nvme-sanitize-crypto, nvme-sanitize-overwrite, nvme-format, nvme-format-crypto,
              ata-sanitize-block, ata-sanitize-crypto, ata-secure-erase, ata-secure-erase-enhanced, scsi-sanitize,
              crypto-erase]
  confirm:
    description: Must be true; the device loses everything on it.
    type: bool
    default: false
  whole_read_back:
    description: Read the whole device back afterwards, not only samples.
    type: bool
    default: false
  resume:
    description: Take up a sanitize that was interrupted.
    type: bool
    default: false
  report:
    description: Write the run's signed report to this file on the host (.json, .pdf or .html) right after the run.
    type: path
"""

EXAMPLES = r"""
- name: Sanitize the data disk
  become: true
  dravoni.erasure.dravoni_purge:
    device: /dev/nvme1n1
    method: nvme-sanitize-block
    confirm: true
"""

RETURN = r"""
key:
  description: The history key the run was recorded under.
  returned: when the run was recorded
  type: str
outcome:
  description: done, failures, refused, verify-failed or not-found.
  returned: always
  type: str
ansible_facts:
  description: The whole result object as C(dravoni_purge).
  returned: always
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravoni.erasure.plugins.module_utils import dravoni_cli

METHODS = ["nvme-sanitize-block", "nvme-sanitize-crypto", "nvme-sanitize-overwrite", "nvme-format",
           "nvme-format-crypto", "ata-sanitize-block", "ata-sanitize-crypto", "ata-secure-erase",
           "ata-secure-erase-enhanced", "scsi-sanitize", "crypto-erase"]


def main():
    spec = dict(dravoni_cli.common_argument_spec(), report=dict(type="path"))
    spec.update(device=dict(type="path", required=True),
                method=dict(type="str", required=True, choices=METHODS),
                confirm=dict(type="bool", default=False),
                whole_read_back=dict(type="bool", default=False),
                resume=dict(type="bool", default=False))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    arguments = [p["device"], "--method", p["method"]]
    if p["whole_read_back"]:
        arguments.append("--whole-read-back")
    if p["resume"]:
        arguments.append("--resume")
    arguments += dravoni_cli.run_arguments(module, confirmed=p["confirm"])
    result, _, stderr = dravoni_cli.run(module, ["purge"], arguments)
    dravoni_cli.finish_run(module, result, stderr, "dravoni_purge")


if __name__ == "__main__":
    main()
