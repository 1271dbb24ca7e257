# The windowed program (owned with the toolkit).
