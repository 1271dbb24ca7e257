# Reading beside Info-ZIP's unzip (listing 20,000 entries, extracting 100 MB):
# run scripts/bench-read.sh. It needs only the ovrazip tool.
