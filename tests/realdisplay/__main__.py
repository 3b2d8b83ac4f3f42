# SPDX-License-Identifier: GPL-3.0-or-later
import sys

from .test import main

sys.exit(main())
