# Writing beside Info-ZIP's zip (adding 10,000 small files and 200 MB, removing
# from a 200 MB archive, scaling of the FastSave add) and the level-9 deflate
# of 200 MB of text beside pigz: run scripts/bench-write.sh. It needs only the
# ovrazip tool.
